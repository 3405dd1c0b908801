// An exclusive flock(2) held on an open file or folder for as long as its
// owner lives: the sign that a temporary file or folder is in use by a running
// process. The kernel drops the lock when the process ends however it ends, so
// a clean-up that can take the lock knows that no process uses the entry.
#pragma once

#include <filesystem>
#include <optional>

namespace tallowmere {

class FileLock {
 public:
  // Opens the file or folder at `path` (a symbolic link is not followed, a
  // FIFO does not block) and takes its lock without waiting. Nothing when it
  // cannot be opened or another open file holds the lock.
  static std::optional<FileLock> try_acquire(const std::filesystem::path& path);
  // Takes the lock on an open descriptor, which the lock then owns whether it
  // succeeds or not (closed when the lock goes, or at once on failure).
  static std::optional<FileLock> try_adopt(int fd);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // The locked descriptor (for fstat); -1 once released.
  int fd() const { return fd_; }
  // Drops the lock and closes the descriptor now.
  void release();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tallowmere
