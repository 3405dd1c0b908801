/*
 * Escapes text for XML in a single pass, so the ampersands it adds are not escaped again. Input
 * must be raw text: an "&amp;" already in it comes out as "&amp;amp;". Bytes of multi-byte UTF-8
 * characters pass through unchanged.
 */
#include "platform/xml_text.h"

namespace tallowmere::platform {

std::string xml_text(std::string_view text, XmlQuotes quotes) {
  std::string out;
  out.reserve(text.size());
  const bool escape_quotes = quotes == XmlQuotes::Escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += escape_quotes ? "&quot;" : "\"";
        break;
      case '\'':
        out += escape_quotes ? "&apos;" : "'";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace tallowmere::platform
