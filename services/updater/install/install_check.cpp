#include "services/updater/install/install_check.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/semver.h"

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

UpdateResult<void> judge_bundle_version(const std::optional<std::string>& recorded, const std::string& offered,
                                        const std::string& running) {
  if (!recorded) return update_fail(UpdateErrorKind::IoFailure, "the new bundle records no version");
  if (*recorded != offered) {
    return update_fail(UpdateErrorKind::IoFailure,
                       fmt::format("the new bundle is version {}, not the offered {}", *recorded, offered));
  }
  auto version = semver::Version::parse(*recorded);
  auto current = semver::Version::parse(running);
  // A version that does not parse cannot be shown to be newer.
  if (!version || !current || semver::compare(*version, *current) <= 0) {
    return update_fail(UpdateErrorKind::IoFailure,
                       fmt::format("the new bundle's version {} is not newer than the running {}", *recorded, running));
  }
  return {};
}

UpdateResult<void> check_bundle_version(const std::filesystem::path& unpacked, const std::string& offered,
                                        const std::string& running) {
  constexpr std::size_t kMaxMarker = 64 * 1024;
  const std::filesystem::path marker = unpacked / platform::kBundleMarkerFile;
  std::optional<std::string> recorded;
  const int fd = ::open(marker.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      std::string text(kMaxMarker, '\0');
      std::size_t length = 0;
      for (ssize_t got = 0; length < text.size(); length += static_cast<std::size_t>(got)) {
        got = ::read(fd, text.data() + length, text.size() - length);
        if (got <= 0) break;
      }
      text.resize(length);
      recorded = platform::bundle_marker_version(text);
    }
    ::close(fd);
  }
  return judge_bundle_version(recorded, offered, running);
}

}  // namespace tallowmere::updater
