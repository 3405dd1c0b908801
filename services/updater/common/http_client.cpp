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

}  // namespace tallowmere::updater
