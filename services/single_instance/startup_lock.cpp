#include "services/single_instance/startup_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tallowmere::single_instance {

StartupLock::StartupLock(const std::string& path, std::chrono::milliseconds limit) {
  do {
    // O_NONBLOCK: a FIFO put at the path must not hang the start in open().
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return;
  // The folder is shared: a file that another user put there first is not
  // this user's lock, whoever holds it.
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // The holder keeps the lock only while it connects, binds and listens. A
  // file that someone else holds for longer (it lives in a shared folder) must
  // not stop the start, hence the bounded wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

StartupLock::~StartupLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the file releases the lock
}

}  // namespace tallowmere::single_instance
