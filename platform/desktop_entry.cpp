/*
 * Escapes text for one line of a desktop entry, character by character in a single pass, so added
 * backslashes are not escaped again.
 */
#include "platform/desktop_entry.h"

namespace tallowmere::platform {

std::string desktop_entry_string(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case ' ':
        // Only index 0 counts: of two leading blanks, the second stays plain.
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace tallowmere::platform
