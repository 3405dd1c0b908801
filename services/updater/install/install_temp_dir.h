// A private temporary directory (mkdtemp, mode 0700) that is deleted with
// everything in it when its owner goes away, unless it is kept on purpose.
#pragma once

#include <filesystem>
#include <string_view>

#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// Deletes a folder with everything in it, making read-only directories inside
// writable first when that is what stands in the way. Symbolic links are
// removed, never followed. Errors are ignored.
void remove_tree(const std::filesystem::path& root);

class InstallTempDir {
 public:
  // Creates "<parent>/<prefix>XXXXXX" with six random characters.
  static UpdateResult<InstallTempDir> create(const std::filesystem::path& parent, std::string_view prefix);

  InstallTempDir(InstallTempDir&& other) noexcept;
  InstallTempDir& operator=(InstallTempDir&&) = delete;
  InstallTempDir(const InstallTempDir&) = delete;
  ~InstallTempDir();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the directory on disk (it holds the only copy of something).
  void keep() { path_.clear(); }

 private:
  explicit InstallTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tallowmere::updater
