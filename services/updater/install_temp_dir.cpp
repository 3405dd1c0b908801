/*
 * Creates a uniquely named folder and ties its life to an object, whose destructor deletes it with
 * everything inside.
 */
#include "services/updater/install_temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "lib/diag.h"

namespace tallowmere::updater {

UpdateResult<InstallTempDir> InstallTempDir::create(const std::filesystem::path& parent, std::string_view prefix) {
  std::error_code ec;
  // Made absolute so that a later change of working directory cannot alter which folder is
  // deleted.
  std::filesystem::path absolute_parent = std::filesystem::absolute(parent, ec);
  if (ec) return update_fail(UpdateErrorKind::IoFailure, ec.message(), ec.value());
  std::string pattern = (absolute_parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    int error = errno;
    return update_fail(UpdateErrorKind::IoFailure, std::system_category().message(error), error);
  }
  return InstallTempDir(std::filesystem::path(pattern));
}

// The source's path is emptied explicitly, or its destructor could delete the folder too.
InstallTempDir::InstallTempDir(InstallTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

InstallTempDir::~InstallTempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (ec) diag("updater: could not delete {}: {}", path_.string(), ec.message());
}

}  // namespace tallowmere::updater
