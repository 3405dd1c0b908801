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

// macOS: replaces `location` by `extracted` with administrator rights; called
// when renaming the installed bundle was refused for lack of permission.
using PrivilegedMove =
    std::function<Status(const std::filesystem::path& location, const std::filesystem::path& extracted)>;

// The downloaded release as the install may hand it on: the package file (the
// same bytes as the package being installed), the Base64 of its minisign
// signature file, and the version the feed announced for it.
struct ReleasePackage {
  std::filesystem::path file;
  std::string signature;
  std::string version;
};

// What the Linux privileged install asks the install helper of the installed
// bundle to do: verify, unpack and swap in the package itself, as root.
struct PrivilegedInstallRequest {
  std::filesystem::path location;  // the installed bundle, absolute
  ReleasePackage package;
  std::filesystem::path program_in_bundle;  // relative; empty: the helper's default
};
// Linux: runs the install helper with administrator rights and waits for it;
// called when this user may not replace the installed bundle. The user's own
// unpacked tree is never part of the request.
using PrivilegedInstall = std::function<Status(const PrivilegedInstallRequest& request)>;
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
  // macOS: runs on the interface thread in the app (the updater flow routes it
  // there); the default runs osascript directly.
  PrivilegedMove privileged_move;
  // Linux: the default runs the installed bundle's install helper through
  // /usr/bin/pkexec (install_privileged.h).
  PrivilegedInstall privileged_install;
  // The downloaded release behind the package; the privileged install needs
  // its file and signature (fetch_and_install sets it).
  ReleasePackage release;
  RenamePath rename;
  // Linux only: tried before the rename sequence; renameat2(RENAME_EXCHANGE).
  ExchangePaths exchange;
  std::function<void(const std::filesystem::path&)> touch;  // refreshes the bundle's modification time
  // Writes the unpacked tree to the disk before it is swapped in (a power cut
  // right after the swap must not leave a bundle of empty files); an error
  // ends the install with the installed bundle untouched. Default: syncfs(2)
  // of the tree's file system.
  std::function<Status(const std::filesystem::path& tree)> flush_tree;
  // Writes a folder's entries to the disk: the folder that holds the bundle,
  // after the swap. Default: fsync(2) of the folder; errors are only noted.
  std::function<Status(const std::filesystem::path& folder)> flush_folder;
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

// The default temp folder choice, the profile's privileged step, rename(2),
// renameat2(2), /usr/bin/touch run as a program, and the flushes.
InstallEnvironment default_install_environment(platform::OsProfile profile = platform::host_profile());

// Where the temporary folders of an install go when the environment names no
// folder: on Linux the folder of the (absolute) location when this user may
// write it, so that renames stay on one file system; otherwise the system
// temp folder.
std::filesystem::path default_temp_parent(platform::OsProfile profile, const std::filesystem::path& location);

// Unpacks the package into a fresh directory, flushes it to the disk, then
// puts it in place of the installed bundle: on Linux by one atomic exchange
// where the file system allows it, otherwise (and on macOS) by moving the
// installed bundle aside, the new one into its place, and discarding the old
// one; the folder holding the bundle is flushed after the swap. On failure the
// installed bundle is left as it was (or put back). On Linux a bundle this
// user may not replace goes, before anything is unpacked, to the privileged
// install, which is handed the release's package file (env.release), never an
// unpacked tree. Errors are IoFailure; a refused privileged step is "Failed to
// move the new app into place" (EACCES). On macOS a location whose folder name
// does not end in ".app" is refused before anything is written.
// The package is read from memory or from a file (see extract_package).
UpdateResult<void> install_package(const PackageSource& package, const std::filesystem::path& install_location,
                                   const InstallEnvironment& env);
UpdateResult<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& install_location,
                                   const InstallEnvironment& env);

}  // namespace tallowmere::updater
