#include "platform/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tallowmere::platform {

std::string os_error_text(int error) { return std::strerror(error); }

namespace {

Unexpected<Error> os_failure(int error) { return fail(os_error_text(error), error); }

}  // namespace

namespace {

Status write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) return os_failure(ENOSPC);  // no progress and no error: the device takes nothing more
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return os_failure(errno);
  return {};
}

}  // namespace

// The text goes to a new file beside the target, which then replaces the
// target by a rename: a full disk, a read-only folder or a crash half-way
// leaves the previous file (or none), never a cut one.
Status write_whole_file(const std::string& path, std::string_view text) {
  const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  int fd;
  for (int attempt = 0;; ++attempt) {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    // Left by an earlier process that had this PID and died while writing.
    if (errno == EEXIST && attempt == 0 && ::unlink(temporary.c_str()) == 0) continue;
    return os_failure(errno);
  }
  Status written = write_all(fd, text);
  if (::close(fd) != 0 && errno != EINTR && written) written = os_failure(errno);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = os_failure(errno);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

Status make_folder(const std::string& path, bool parents) {
  if (path.empty()) return os_failure(ENOENT);
  if (parents) {
    // Every proper prefix ending before a "/" first, then the folder itself.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      std::string prefix = path.substr(0, slash);
      if (prefix.empty() || prefix.back() == '/') continue;
      if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return os_failure(errno);
    }
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return os_failure(error);
  }
  return {};
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return os_failure(errno);
  return {};
}

}  // namespace tallowmere::platform
