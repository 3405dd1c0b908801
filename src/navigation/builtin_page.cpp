#include "src/navigation/builtin_page.h"

#include "lib/url.h"

namespace tallowmere::navigation {

std::string js_string_literal(const std::string& text) {
  std::string literal = "\"";
  for (char c : text) {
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

std::string builtin_page_address(const std::string& html) {
  return kOfflineAddressPrefix + url::percent_encode_all_but_alnum(html);
}

}  // namespace tallowmere::navigation
