/*
 * Assembles a built-in page from fixed head and style text plus the parts each page supplies, then
 * packs the document into a data address. Pages quote addresses for their script first, build the
 * document next and encode it last. Title, markup and script are inserted as they are, so callers
 * must pass text already fit for its place.
 */
#include "src/navigation/builtin_page.h"

#include "lib/url.h"

namespace tallowmere::navigation {

std::string js_string_literal(const std::string& text) {
  std::string literal = "\"";
  for (char c : text) {
    // For example, a"b<c becomes "a\"b\x3cc", which the script reads back as the original text.
    if (c == '"' || c == '\\') literal.push_back('\\');
    if (c == '<') {
      literal += "\\x3c";  // never "</script>" inside the script element
      continue;
    }
    literal.push_back(c);
  }
  literal.push_back('"');
  return literal;
}

namespace {

constexpr const char* kHead = R"(<!doctype html>
<html>
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
)";

constexpr const char* kCommonStyle = R"(    body {
      margin: 0;
      height: 100vh;
      display: grid;
      place-items: center;
      background: #faf8f5;
      font: 15px/1.5 -apple-system, 'Segoe UI', system-ui, sans-serif;
      color: #1c1917;
    }
    .box {
      text-align: center;
      max-width: 22rem;
      padding: 0 1.5rem;
    }
    h1 {
      font-size: 1.25rem;
      margin: 0 0 0.5rem;
    }
    p {
      margin: 0 0 1.25rem;
      color: #57534e;
    }
    button {
      font: inherit;
      padding: 0.55rem 1.1rem;
      border: 1px solid #1c1917;
      background: #1c1917;
      color: #fff;
      border-radius: 0.375rem;
      cursor: pointer;
    }
)";

}  // namespace

std::string builtin_page_html(const BuiltinPage& page) {
  std::string html = kHead;
  html += "  <title>" + page.title + "</title>\n";
  html += "  <style>\n";
  html += kCommonStyle;
  html += page.extra_style;
  html += "  </style>\n</head>\n<body>\n";
  html += page.body;
  // The script follows the markup so that its element lookups find the buttons already parsed.
  html += "  <script>\n";
  html += page.script;
  html += "  </script>\n</body>\n</html>\n";
  return html;
}

std::string builtin_page_address(const std::string& html) {
  // Encoding matters for more than blanks: a bare # from the style's colours would start a
  // fragment and cut the document short.
  return kOfflineAddressPrefix + url::percent_encode_all_but_alnum(html);
}

}  // namespace tallowmere::navigation
