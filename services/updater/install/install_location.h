// Finding the installed bundle that an update replaces, from the path of the
// running executable.
#pragma once

#include <filesystem>

#include "platform/update_profile.h"
#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// macOS: the executable's directory, or, when that path contains
// "Contents/MacOS", the directory two levels above it (the .app bundle).
// Linux: the executable's directory, but only when it holds the bundle marker
// file written by the packaging; a copy installed by the system package manager
// (no marker) is never replaced by the self-updater.
// Failure: NoInstallLocation "Failed to determine updater package extract path."
UpdateResult<std::filesystem::path> find_install_location(const std::filesystem::path& executable,
                                                          platform::OsProfile profile = platform::host_profile());

// Linux: true when the executable's folder exists and has no bundle marker,
// the mark of a copy installed by the system's package manager. Never on macOS.
bool is_package_managed_copy(const std::filesystem::path& executable,
                             platform::OsProfile profile = platform::host_profile());

}  // namespace tallowmere::updater
