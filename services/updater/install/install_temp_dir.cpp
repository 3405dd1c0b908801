/*
 * Creates a locked temporary directory and deletes it when the owning object is destroyed. An
 * empty path_ means that there is nothing to delete, which is how both keep() and a move disarm
 * the destructor.
 */
#include "services/updater/install/install_temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "lib/diag.h"

namespace tallowmere::updater {

UpdateResult<InstallTempDir> InstallTempDir::create(const std::filesystem::path& parent, std::string_view prefix) {
  std::error_code ec;
  // An absolute path keeps the later deletion on the same directory even if the working directory
  // changes.
  std::filesystem::path absolute_parent = std::filesystem::absolute(parent, ec);
  if (ec) return update_fail(UpdateErrorKind::IoFailure, ec.message(), ec.value());
  std::string pattern = (absolute_parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so from here pattern holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    int error = errno;
    return update_fail(UpdateErrorKind::IoFailure, std::system_category().message(error), error);
  }
  // Nobody else knows the fresh name yet, so the lock is free unless the
  // directory was swept away in between.
  auto lock = FileLock::try_acquire(pattern);
  if (!lock) {
    // The code is saved before the removal below, which may change errno.
    int error = errno != 0 ? errno : EWOULDBLOCK;
    std::error_code ec;
    std::filesystem::remove(pattern, ec);
    return update_fail(UpdateErrorKind::IoFailure, std::system_category().message(error), error);
  }
  return InstallTempDir(std::filesystem::path(pattern), std::move(*lock));
}

InstallTempDir::InstallTempDir(InstallTempDir&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
  // A moved-from path need not be empty, so it is cleared to keep the source's destructor from
  // deleting the directory.
  other.path_.clear();
}

namespace {

// A bundle may hold read-only directories, whose entries cannot be deleted
// until the owner may write to the directory again.
void make_directories_writable(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The root comes first, since it must be readable before it can be listed. Below it, each
  // directory is opened up before the iterator steps into it.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // Links are skipped because fs::permissions would follow them and change their target.
    if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entry_ec);
    }
  }
}

}  // namespace

void remove_tree(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (ec) {
    make_directories_writable(root);
    ec.clear();
    std::filesystem::remove_all(root, ec);
  }
  if (ec) diag("updater: could not delete {}: {}", root.string(), ec.message());
}

InstallTempDir::~InstallTempDir() {
  if (!path_.empty()) remove_tree(path_);
}

}  // namespace tallowmere::updater
