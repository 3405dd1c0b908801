#include "services/updater/install/install_check.h"

#include <fmt/format.h>
#include <sys/stat.h>

namespace tallowmere::updater {

UpdateResult<void> check_new_bundle(const std::filesystem::path& unpacked, const std::filesystem::path& program,
                                    platform::OsProfile profile) {
  const std::filesystem::path at = unpacked / program;
  struct stat info {};
  if (program.empty() || program.is_absolute() || ::lstat(at.c_str(), &info) != 0) {
    return update_fail(UpdateErrorKind::IoFailure,
                       fmt::format("the new bundle has no program at `{}`", program.string()));
  }
  if (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    return update_fail(UpdateErrorKind::IoFailure,
                       fmt::format("the new bundle's `{}` is not an executable file", program.string()));
  }
  if (profile == platform::OsProfile::Linux) {
    const std::filesystem::path marker = unpacked / platform::kBundleMarkerFile;
    if (::lstat(marker.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return update_fail(UpdateErrorKind::IoFailure,
                         fmt::format("the new bundle has no bundle marker `{}`", platform::kBundleMarkerFile));
    }
  }
  return {};
}

}  // namespace tallowmere::updater
