/*
 * Builds the names an update is looked up by and reads the version from a bundle marker's text.
 * The platform keys are joined from the name functions, the more specific first: a Linux build for
 * x86_64 gives "linux-x86_64-app", then "linux-x86_64".
 */
#include "platform/update_profile.h"

#include <algorithm>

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

std::optional<std::string> bundle_marker_version(std::string_view marker_text) {
  constexpr std::string_view blanks = " \t\r";
  std::optional<std::string> found;
  bool seen = false;
  while (!marker_text.empty()) {
    const std::size_t end = marker_text.find('\n');
    std::string_view line = marker_text.substr(0, end);
    // A last line without a newline consumes all that remains, which ends the loop.
    marker_text.remove_prefix(end == std::string_view::npos ? marker_text.size() : end + 1);
    // On a line of blanks the search gives npos; min turns that into the line's size, as removing
    // more than the size is undefined.
    line.remove_prefix(std::min(line.find_first_not_of(blanks), line.size()));
    if (!line.starts_with(kBundleMarkerVersionKey)) continue;
    // Two records cannot both be the bundle's version: neither is taken.
    if (seen) return std::nullopt;
    // Set before the value is examined, so an empty record counts as well: "version=" followed by
    // "version=2" gives nothing.
    seen = true;
    line.remove_prefix(kBundleMarkerVersionKey.size());
    line.remove_prefix(std::min(line.find_first_not_of(blanks), line.size()));
    // For "1.2 \r" the last character kept is at index 2, so 5 - 3 = 2 are cut. For an empty value
    // npos + 1 wraps to 0 and nothing is cut.
    line.remove_suffix(line.size() - (line.find_last_not_of(blanks) + 1));
    if (!line.empty()) found = std::string(line);
  }
  return found;
}

}  // namespace tallowmere::platform
