// The updater's platform rules: which platform keys a release feed is searched
// for, and how the application bundle on disk is found and replaced. Both
// profiles compile everywhere; the running build uses the host's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_profile.h"

namespace tallowmere::platform {

// The operating-system name in feed addresses and platform keys: "darwin" or "linux".
std::string_view update_os_name(OsProfile profile);
// The architecture name of this build, e.g. "x86_64".
std::string_view update_arch_name();
// The bundle kind: "app".
std::string_view update_bundle_kind(OsProfile profile);

// The platform keys tried in the feed's platform map, in order:
// "<os>-<arch>-<bundle>" then "<os>-<arch>".
std::vector<std::string> update_platform_keys(OsProfile profile);

// Name of the file that marks a folder as a relocatable bundle (Linux profile).
inline constexpr std::string_view kBundleMarkerFile = ".tallowmere-bundle";
// Name of the install helper in the bundle folder (Linux profile): the only
// program the updater runs with administrator rights.
inline constexpr std::string_view kInstallHelperFile = "tallowmere-install-helper";

// The bundle marker is text: lines starting with "#" are comments, and one
// line "version=<version>" records the version of the bundle it lies in,
// written when the bundle is made. The marker travels inside the signed
// package, so the version it records is covered by the signature.
inline constexpr std::string_view kBundleMarkerVersionKey = "version=";

// The version a marker's text records, blanks around it removed; nothing
// when no line records one, when two lines do, or when the value is empty.
std::optional<std::string> bundle_marker_version(std::string_view marker_text);

}  // namespace tallowmere::platform
