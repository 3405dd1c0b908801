#include "services/updater/common/http_client.h"

#include <cctype>

namespace tallowmere::updater {

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (header.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same =
          std::tolower(static_cast<unsigned char>(header.name[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return header.value;
  }
  return std::nullopt;
}

std::string without_userinfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t mark = text.find("://", at);
    if (mark == std::string_view::npos) break;
    const std::size_t start = mark + 3;
    out.append(text.substr(at, start - at));
    // The authority ends at the path, query or fragment, or where a quoted
    // address or the line ends. A password may hold blanks, so a blank does
    // not end it: the last "@" before the end closes the user information.
    std::size_t end = text.find_first_of("/?#'\"<>\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t user_end = text.substr(start, end - start).rfind('@');
    at = user_end == std::string_view::npos ? start : start + user_end + 1;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace tallowmere::updater
