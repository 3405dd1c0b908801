// Putting a verified update package in place of the installed bundle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "lib/result.h"
#include "platform/update_profile.h"
#include "services/updater/common/package_source.h"
#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// Replaces `location` by `extracted` with administrator rights; called when
// renaming the installed bundle was refused for lack of permission.
using PrivilegedMove =
    std::function<Status(const std::filesystem::path& location, const std::filesystem::path& extracted)>;
// Renames `from` to `to`; gives 0 or the errno of the failure.
using RenamePath = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
// Swaps `a` and `b` in one step (both stay complete at every moment); gives 0
// or the errno of the failure. EINVAL, ENOSYS and EXDEV mean "not supported".
using ExchangePaths = std::function<int(const std::filesystem::path& a, const std::filesystem::path& b)>;

// The points of an install that a watcher is told about, in order.
enum class InstallStep {
  Extracted,     // the package is unpacked; the installed bundle is untouched
  Swapped,       // the new bundle stands at the install location
  OldDiscarded,  // the old bundle is deleted
};
// Told when a step has completed; runs on the installing thread.
using InstallStepDone = std::function<void(InstallStep step)>;

// Everything the install takes from its surroundings. Unset functions fall back
// to the defaults of `default_install_environment`.
struct InstallEnvironment {
  // Where the backup and extraction directories are made. Empty: beside the
  // bundle on Linux when that folder is writable (renames stay on one file
  // system), else the system temp folder.
  std::filesystem::path temp_parent;
  platform::OsProfile profile = platform::host_profile();
  // Runs on the interface thread in the app (the updater flow routes it there);
  // the default runs it directly: pkexec (Linux) or osascript (macOS).
  PrivilegedMove privileged_move;
  RenamePath rename;
  // Linux only: tried before the rename sequence; renameat2(RENAME_EXCHANGE).
  ExchangePaths exchange;
  std::function<void(const std::filesystem::path&)> touch;  // refreshes the bundle's modification time
  // Whether this user may create and remove entries in a folder. Default:
  // access(2) for writing and searching. On Linux a bundle in a folder the
  // user cannot write goes straight to the privileged move.
  std::function<bool(const std::filesystem::path&)> folder_writable;
  // The running program's path inside the bundle: the new bundle must hold a
  // regular executable file there (and, on Linux, the bundle marker) before
  // the old one goes. Empty: not checked.
  std::filesystem::path program_in_bundle;
  // Linux: the version the release was offered as (the feed's, which no
  // signature covers) and the running program's. When `offered_version` is
  // set, the new bundle's marker must record exactly it, and it must be newer
  // than `running_version`, before the old bundle goes (check_bundle_version).
  // fetch_and_install always sets both from the update record.
  std::string offered_version;
  std::string running_version;
  InstallStepDone step_done;  // optional
};

// The default temp folder choice, the profile's privileged move, rename(2),
// and `touch` run as a program.
InstallEnvironment default_install_environment(platform::OsProfile profile = platform::host_profile());

// Where the temporary folders of an install go when the environment names no
// folder: on Linux the folder of the (absolute) location when this user may
// write it, so that renames stay on one file system; otherwise the system
// temp folder.
std::filesystem::path default_temp_parent(platform::OsProfile profile, const std::filesystem::path& location);

// Unpacks the package into a fresh directory, then puts it in place of the
// installed bundle: on Linux by one atomic exchange where the file system
// allows it, otherwise (and on macOS) by moving the installed bundle aside, the
// new one into its place, and discarding the old one. On failure the installed
// bundle is left as it was (or put back). Errors are IoFailure; a refused
// privileged move is "Failed to move the new app into place" (EACCES). On
// macOS a location whose folder name does not end in ".app" is refused before
// anything is written.
// The package is read from memory or from a file (see extract_package).
UpdateResult<void> install_package(const PackageSource& package, const std::filesystem::path& install_location,
                                   const InstallEnvironment& env);
UpdateResult<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& install_location,
                                   const InstallEnvironment& env);

}  // namespace tallowmere::updater
