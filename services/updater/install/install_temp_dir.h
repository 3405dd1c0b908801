// A private temporary directory (mkdtemp, mode 0700) that is deleted with
// everything in it when its owner goes away, unless it is kept on purpose.
// While it exists its owner holds an flock on the directory itself, so that
// the leftover clean-up of another instance (install_leftovers.h) leaves a
// directory in use alone. The lock is on the directory, not on a file in it:
// the extraction directory becomes the new bundle, and nothing of the install
// may travel into it.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/file_lock.h"
#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// Deletes a folder with everything in it, making read-only directories inside
// writable first when that is what stands in the way. Symbolic links are
// removed, never followed. Errors are ignored.
void remove_tree(const std::filesystem::path& root);

class InstallTempDir {
 public:
  // Creates "<parent>/<prefix>XXXXXX" with six random characters and takes
  // its lock. IoFailure with the system's text.
  static UpdateResult<InstallTempDir> create(const std::filesystem::path& parent, std::string_view prefix);

  InstallTempDir(InstallTempDir&& other) noexcept;
  InstallTempDir& operator=(InstallTempDir&&) = delete;
  InstallTempDir(const InstallTempDir&) = delete;
  ~InstallTempDir();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the directory on disk (it holds the only copy of something).
  void keep() { path_.clear(); }

 private:
  InstallTempDir(std::filesystem::path path, FileLock lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  FileLock lock_;  // dropped after the directory is deleted (members go after the destructor's body)
};

}  // namespace tallowmere::updater
