#include "platform/update_profile.h"

namespace tallowmere::platform {

std::string_view update_os_name(OsProfile profile) { return profile == OsProfile::MacOS ? "darwin" : "linux"; }

std::string_view update_arch_name() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

std::string_view update_bundle_kind(OsProfile) { return "app"; }

std::vector<std::string> update_platform_keys(OsProfile profile) {
  std::string os_arch = std::string(update_os_name(profile)) + "-" + std::string(update_arch_name());
  return {os_arch + "-" + std::string(update_bundle_kind(profile)), os_arch};
}

}  // namespace tallowmere::platform
