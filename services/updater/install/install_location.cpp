/*
 * Works out which directory an update may replace, purely from the executable's path and, on
 * Linux, from a marker file beside it. Both functions start from parent_of and read the marker in
 * opposite senses: one needs it to accept the folder, the other reports its absence.
 */
#include "services/updater/install/install_location.h"

#include <optional>
#include <string>
#include <system_error>

#include "lib/diag.h"

namespace tallowmere::updater {
namespace {

constexpr const char* kNoLocation = "Failed to determine updater package extract path.";

// The parent of a path, or nothing for an empty path, a bare file name and the root.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  // "/" has no relative part and gives nothing; "app" passes here but has an empty parent, so it
  // gives nothing too; "/app" gives "/".
  if (!path.has_relative_path()) return std::nullopt;
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

}  // namespace

UpdateResult<std::filesystem::path> find_install_location(const std::filesystem::path& executable,
                                                          platform::OsProfile profile) {
  auto dir = parent_of(executable);
  if (!dir) return update_fail(UpdateErrorKind::NoInstallLocation, kNoLocation);

  if (profile == platform::OsProfile::MacOS) {
    // For /Applications/X.app/Contents/MacOS/x the two steps up from the directory lead through
    // Contents to X.app.
    if (dir->native().find("Contents/MacOS") == std::string::npos) return *dir;
    auto contents = parent_of(*dir);
    if (!contents) return update_fail(UpdateErrorKind::NoInstallLocation, kNoLocation);
    auto bundle = parent_of(*contents);
    if (!bundle) return update_fail(UpdateErrorKind::NoInstallLocation, kNoLocation);
    return *bundle;
  }

  std::error_code ec;
  if (!std::filesystem::is_regular_file(*dir / platform::kBundleMarkerFile, ec)) {
    diag("updater: {} has no bundle marker; not a self-updating install", dir->string());
    return update_fail(UpdateErrorKind::NoInstallLocation, kNoLocation);
  }
  return *dir;
}

bool is_package_managed_copy(const std::filesystem::path& executable, platform::OsProfile profile) {
  if (profile != platform::OsProfile::Linux) return false;
  auto dir = parent_of(executable);
  if (!dir) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(*dir, ec)) return false;
  // symlink_status looks at the entry itself, so even a dangling link with the marker's name
  // counts as a marker.
  return !std::filesystem::exists(std::filesystem::symlink_status(*dir / platform::kBundleMarkerFile, ec));
}

}  // namespace tallowmere::updater
