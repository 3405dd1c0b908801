#include "services/updater/install/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "lib/diag.h"
#include "platform/spawn.h"
#include "services/updater/install/install_check.h"
#include "services/updater/install/install_extract.h"
#include "services/updater/install/install_leftovers.h"
#include "services/updater/install/install_privileged.h"
#include "services/updater/install/install_temp_dir.h"
#include "services/updater/install/install_tree.h"

namespace tallowmere::updater {
namespace {

constexpr const char* kMoveRefused = "Failed to move the new app into place";

Unexpected<UpdateError> os_fail(int error) {
  return update_fail(UpdateErrorKind::IoFailure, std::system_category().message(error), error);
}

std::filesystem::path system_temp_folder() {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);  // TMPDIR, else /tmp
  return ec ? std::filesystem::path("/tmp") : folder;
}

int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool folder_writable(const std::filesystem::path& folder) {
  return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool exchange_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EXDEV; }

// An .app location on macOS: the privileged move and the Finder treat any
// other folder as a plain directory, so replacing it would not be an update.
bool is_app_bundle_name(const std::filesystem::path& location) {
  std::string name = location.filename().native();
  if (name.empty()) name = location.parent_path().filename().native();  // trailing separator
  return name.size() > 4 && name.ends_with(".app");
}

// By absolute path: a program of the same name placed earlier in PATH is never run.
void touch_path(const std::filesystem::path& path) {
  ignore(platform::run_and_wait({"/usr/bin/touch", path.native()}));
}

bool something_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Puts the old bundle back after the new one could not be moved in. When even
// that fails the backup directory is kept: it holds the only copy.
void restore_old_bundle(const std::filesystem::path& old_bundle, const std::filesystem::path& location,
                        const RenamePath& rename, InstallTempDir& backup) {
  std::error_code ec;
  if (something_at(location)) std::filesystem::remove_all(location, ec);
  if (int error = rename(old_bundle, location); error != 0) {
    diag("updater: could not put the old bundle back at {} ({}); it stays at {}", location.string(),
         std::system_category().message(error), old_bundle.string());
    backup.keep();
  }
}

// Linux: hands the release's package file to the install helper, which
// verifies, unpacks and swaps it in as root. Nothing of this user's is handed
// over but the package file, which the helper copies before it trusts it.
UpdateResult<void> install_privileged(const InstallEnvironment& env, const std::filesystem::path& location) {
  if (env.release.file.empty()) {
    diag("updater: no package file to hand to the install helper");
    return update_fail(UpdateErrorKind::IoFailure, kMoveRefused, EACCES);
  }
  PrivilegedInstallRequest request{location, env.release, env.program_in_bundle};
  if (auto installed = env.privileged_install(request); !installed.ok()) {
    diag("updater: privileged install failed: {}", installed.error().message);
    return update_fail(UpdateErrorKind::IoFailure, kMoveRefused, EACCES);
  }
  if (env.step_done) env.step_done(InstallStep::Swapped);
  if (env.step_done) env.step_done(InstallStep::OldDiscarded);
  env.touch(location);
  return {};
}

}  // namespace

// The bundle is replaced by renames, which only work within one file system;
// on Linux the temp folder is often a tmpfs of its own, which would make every
// update fail, so the folder beside the bundle is used when it can be written.
// macOS keeps the system temp folder.
std::filesystem::path default_temp_parent(platform::OsProfile profile, const std::filesystem::path& location) {
  if (profile == platform::OsProfile::Linux) {
    std::filesystem::path beside = location.parent_path();
    if (folder_writable(beside)) return beside;
  }
  return system_temp_folder();
}

InstallEnvironment default_install_environment(platform::OsProfile profile) {
  InstallEnvironment env;
  env.profile = profile;
  env.privileged_move = default_privileged_move(profile);
  env.privileged_install = default_privileged_install();
  env.rename = rename_path;
  env.exchange = exchange_paths;
  env.touch = touch_path;
  env.folder_writable = folder_writable;
  env.flush_tree = flush_file_system;
  env.flush_folder = flush_folder;
  return env;
}

UpdateResult<void> install_package(std::span<const std::uint8_t> package, const std::filesystem::path& install_location,
                                   const InstallEnvironment& env) {
  return install_package(PackageSource::memory(package), install_location, env);
}

UpdateResult<void> install_package(const PackageSource& package, const std::filesystem::path& install_location,
                                   const InstallEnvironment& given) {
  InstallEnvironment env = given;
  if (!env.privileged_move) env.privileged_move = default_privileged_move(env.profile);
  if (!env.privileged_install) env.privileged_install = default_privileged_install();
  if (!env.rename) env.rename = rename_path;
  if (!env.exchange) env.exchange = exchange_paths;
  if (!env.touch) env.touch = touch_path;
  if (!env.folder_writable) env.folder_writable = folder_writable;
  if (!env.flush_tree) env.flush_tree = flush_file_system;
  if (!env.flush_folder) env.flush_folder = flush_folder;

  if (env.profile == platform::OsProfile::MacOS && !is_app_bundle_name(install_location)) {
    return update_fail(UpdateErrorKind::IoFailure,
                       "The install location is not an .app bundle: " + install_location.string());
  }

  std::error_code ec;
  const std::filesystem::path location = std::filesystem::absolute(install_location, ec);
  if (ec) return os_fail(ec.value());

  // Linux: a bundle in a folder this user cannot write can only be replaced
  // with administrator rights. Decided here, by the folder, not by whichever
  // rename fails first: with the temporary folders elsewhere, a rename would
  // fail with "Invalid cross-device link" before permission is ever checked.
  // Nothing is unpacked on this side: the helper unpacks the package itself.
  if (env.profile == platform::OsProfile::Linux && !env.folder_writable(location.parent_path())) {
    diag("updater: {} cannot be replaced by this user; asking for administrator rights", location.string());
    return install_privileged(env, location);
  }

  if (env.temp_parent.empty()) env.temp_parent = default_temp_parent(env.profile, location);

  // Declared in this order so that both are deleted on every way out.
  auto backup = InstallTempDir::create(env.temp_parent, kBackupPrefix);
  if (!backup.ok()) return fail(backup.error());
  auto extracted = InstallTempDir::create(env.temp_parent, kExtractPrefix);
  if (!extracted.ok()) return fail(extracted.error());

  if (auto unpacked = extract_package(package, extracted->path()); !unpacked.ok()) return unpacked;
  if (!env.program_in_bundle.empty()) {
    if (auto complete = check_new_bundle(extracted->path(), env.program_in_bundle, env.profile); !complete.ok()) {
      diag("updater: {}", complete.error().message);
      return complete;
    }
  }
  if (env.profile == platform::OsProfile::Linux && !env.offered_version.empty()) {
    if (auto version = check_bundle_version(extracted->path(), env.offered_version, env.running_version);
        !version.ok()) {
      diag("updater: {}", version.error().message);
      return version;
    }
  }
  if (env.step_done) env.step_done(InstallStep::Extracted);

  // Every file and folder of the new bundle reaches the disk before the swap:
  // the swap itself is only a change of the folder's entries, which the file
  // system may write before the files' contents.
  if (auto flushed = env.flush_tree(extracted->path()); !flushed.ok()) {
    diag("updater: could not flush the new bundle: {}", flushed.error().message);
    return update_fail(UpdateErrorKind::IoFailure, flushed.error().message);
  }

  // Linux: swap the two folders in one step, so that a crash at any moment
  // leaves a complete bundle at the location. The old bundle ends up in the
  // extraction directory and goes away with it.
  bool exchange_tried = false;
  int error = 0;
  if (env.profile == platform::OsProfile::Linux) {
    error = env.exchange(extracted->path(), location);
    exchange_tried = !exchange_unsupported(error);
    if (!exchange_tried) {
      diag("updater: atomic exchange not available here ({}); renaming instead", std::system_category().message(error));
    }
  }

  const std::filesystem::path old_bundle = backup->path() / "current_app";
  if (!exchange_tried) error = env.rename(location, old_bundle);
  if (exchange_tried && error == 0) {
    // Swapped: nothing more to move.
  } else if (error == 0) {
    if (something_at(location)) {
      std::filesystem::remove_all(location, ec);
      if (ec) {
        restore_old_bundle(old_bundle, location, env.rename, *backup);
        return os_fail(ec.value());
      }
    }
    if (int moved = env.rename(extracted->path(), location); moved != 0) {
      restore_old_bundle(old_bundle, location, env.rename, *backup);
      return os_fail(moved);
    }
  } else if (error == EACCES || error == EPERM) {
    diag("updater: {} cannot be renamed by this user; asking for administrator rights", location.string());
    // Linux: the helper unpacks the package again as root; this user's tree
    // goes with the extraction directory.
    if (env.profile == platform::OsProfile::Linux) return install_privileged(env, location);
    if (auto moved = env.privileged_move(location, extracted->path()); !moved.ok()) {
      diag("updater: privileged move failed: {}", moved.error().message);
      return update_fail(UpdateErrorKind::IoFailure, kMoveRefused, EACCES);
    }
  } else {
    return os_fail(error);
  }
  // The folder's new entries reach the disk too: after a power cut the
  // location holds the new bundle, not the old one or nothing.
  if (auto flushed = env.flush_folder(location.parent_path()); !flushed.ok()) {
    diag("updater: could not flush {}: {}", location.parent_path().string(), flushed.error().message);
  }
  if (env.step_done) env.step_done(InstallStep::Swapped);

  // The old bundle sits in the extraction directory after an exchange, in the
  // backup directory after the renames; it goes now rather than when the
  // directories are deleted on the way out, so that the step is a point of its own.
  std::filesystem::remove_all(exchange_tried ? extracted->path() : old_bundle, ec);
  if (env.step_done) env.step_done(InstallStep::OldDiscarded);

  env.touch(location);
  return {};
}

}  // namespace tallowmere::updater
