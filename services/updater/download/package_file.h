// The downloaded update package on disk: the file "package" in a private
// temporary folder ("tallowmere-download-XXXXXX", mode 0700) of its own. The
// owner deletes the folder with the file in it when it goes away, whichever
// way the update ends; a process killed before that leaves the folder to the
// leftover cleanup of the next start (install_leftovers.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "services/updater/common/package_source.h"
#include "services/updater/common/update_error.h"
#include "services/updater/install/install_temp_dir.h"

namespace tallowmere::updater {

class PackageFile {
 public:
  // Makes the folder in `parent` and the empty file in it (O_CREAT | O_EXCL |
  // O_NOFOLLOW, mode 0600, open for reading and writing). IoFailure with the
  // system's text.
  static UpdateResult<PackageFile> create(const std::filesystem::path& parent);

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&&) = delete;
  PackageFile(const PackageFile&) = delete;
  ~PackageFile();

  // Writes the piece at the end of the file (a short write goes on until the
  // piece is written). IoFailure with the system's text: a full disk ends the
  // download here.
  UpdateResult<void> append(std::span<const std::uint8_t> piece);

  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }
  // The file as the package to verify and install.
  PackageSource source() const { return PackageSource::file(fd_); }

 private:
  PackageFile(InstallTempDir folder, int fd, std::filesystem::path path)
      : folder_(std::move(folder)), fd_(fd), path_(std::move(path)) {}

  InstallTempDir folder_;
  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

}  // namespace tallowmere::updater
