/*
 * Wraps POSIX file calls so that a failure becomes an Error with both the system's text and the
 * errno number. Opening for writing empties the file at once, so a write that fails later leaves a
 * partial file, which the caller has to deal with.
 */
#include "platform/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tallowmere::platform {

std::string os_error_text(int error) { return std::strerror(error); }

namespace {

Unexpected<Error> os_failure(int error) { return fail(os_error_text(error), error); }

}  // namespace

Status write_whole_file(const std::string& path, std::string_view text) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_failure(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the write's error is saved first.
      int error = errno;
      ::close(fd);
      return os_failure(error);
    }
    if (n == 0) {  // no progress and no error: the device takes nothing more
      ::close(fd);
      return os_failure(ENOSPC);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close. EINTR is let pass, since on Linux the
  // descriptor is already released and closing again could hit one reused by another thread.
  if (::close(fd) != 0 && errno != EINTR) return os_failure(errno);
  return {};
}

Status make_folder(const std::string& path, bool parents) {
  if (path.empty()) return os_failure(ENOENT);
  if (parents) {
    // Every proper prefix ending before a "/" first, then the folder itself.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      std::string prefix = path.substr(0, slash);
      // In "/a//b" the second slash yields "/a/", the folder just handled as "/a", so it is
      // skipped.
      if (prefix.empty() || prefix.back() == '/') continue;
      // EEXIST is accepted without asking what exists; if it is a plain file, the next mkdir below
      // it fails.
      if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return os_failure(errno);
    }
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    int error = errno;
    struct stat st {};
    // mkdir reports EEXIST for a plain file too, so stat must confirm a folder. It follows
    // symbolic links, so a link to a folder is accepted.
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
  // A missing file is an error here, so callers for whom that is fine check first.
  if (::unlink(path.c_str()) != 0) return os_failure(errno);
  return {};
}

}  // namespace tallowmere::platform
