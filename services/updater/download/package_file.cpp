/*
 * Owns the on-disk package from creation to deletion. The object holds both the temporary folder
 * and the open descriptor; appends go to the offset kept in size_, and moving the object passes on
 * the duty to close and delete.
 */
#include "services/updater/download/package_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "services/updater/install/install_leftovers.h"

namespace tallowmere::updater {
namespace {

Unexpected<UpdateError> os_fail(int error) {
  return update_fail(UpdateErrorKind::IoFailure, std::system_category().message(error), error);
}

}  // namespace

UpdateResult<PackageFile> PackageFile::create(const std::filesystem::path& parent) {
  auto folder = InstallTempDir::create(parent, kDownloadPrefix);
  if (!folder.ok()) return fail(folder.error());
  std::filesystem::path path = folder->path() / "package";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // errno is copied into the error before the destructor of `folder` runs, so the cleanup cannot
  // change the reported cause.
  if (fd < 0) return os_fail(errno);  // the folder goes with `folder`
  return PackageFile(std::move(*folder), fd, std::move(path));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(other.fd_), path_(std::move(other.path_)), size_(other.size_) {
  // Without this the moved-from object would close a descriptor that the new one still uses.
  other.fd_ = -1;
}

PackageFile::~PackageFile() {
  if (fd_ >= 0) ::close(fd_);
  // folder_ then deletes the folder with the file.
}

UpdateResult<void> PackageFile::append(std::span<const std::uint8_t> piece) {
  while (!piece.empty()) {
    // size_ is the write offset and advances by what was really written: 10 bytes at size 100 with
    // a short write of 4 continue with 6 bytes at 104.
    ssize_t written = ::pwrite(fd_, piece.data(), piece.size(), static_cast<off_t>(size_));
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_fail(errno);
    }
    size_ += static_cast<std::uint64_t>(written);
    piece = piece.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace tallowmere::updater
