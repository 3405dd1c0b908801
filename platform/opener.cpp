#include "platform/opener.h"

#include "lib/diag.h"
#include "lib/url.h"

namespace tallowmere::platform {

std::optional<std::string> externally_openable(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return std::nullopt;
  const std::string scheme = parsed->scheme();
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" || scheme == "sms") {
    return parsed->href();
  }
  return std::nullopt;
}

std::vector<std::string> opener_command(OsProfile profile, const std::string& address) {
  if (profile == OsProfile::MacOS) return {"/usr/bin/open", "--", address};
  // xdg-open takes no options after its first argument and the address always
  // begins with its scheme, so it can never be read as an option.
  return {"xdg-open", address};
}

std::optional<std::vector<std::string>> external_open_command(const std::string& address) {
  auto serialised = externally_openable(address);
  if (!serialised) return std::nullopt;
  return opener_command(host_profile(), *serialised);
}

}  // namespace tallowmere::platform
