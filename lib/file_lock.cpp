/*
 * Ties an flock to the life of one descriptor. try_acquire opens the path and hands the descriptor
 * to try_adopt, which either wraps it once locked or closes it, so a failed attempt leaves no
 * descriptor behind.
 */
#include "lib/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tallowmere {

std::optional<FileLock> FileLock::try_acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  return try_adopt(fd);
}

std::optional<FileLock> FileLock::try_adopt(int fd) {
  if (fd < 0) return std::nullopt;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FileLock(fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // Without this test a self-move would release the very lock it should keep.
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the open file drops its lock
  fd_ = -1;
}

}  // namespace tallowmere
