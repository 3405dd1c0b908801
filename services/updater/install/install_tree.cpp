/*
 * Flushes, re-owns and deletes whole folder trees. Both walks open a starting folder by path and
 * from there address every entry by name relative to an open descriptor, so renaming a folder
 * above the walk cannot redirect it. Each folder is listed completely before its entries are
 * changed, and the walks call themselves for subfolders. The paths passed along below the starting
 * folder serve only the error messages.
 */
#include "services/updater/install/install_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace tallowmere::updater {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

// Owns one open descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// O_NOFOLLOW with O_DIRECTORY makes the open fail when the last path component is a link or a
// plain file; links in earlier components are still followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in an open folder, "." and ".." left out. Read whole before
// anything in the folder changes.
Result<std::vector<std::string>> names_in(int folder) {
  int copy = ::dup(folder);
  if (copy < 0) return fail(system_text(errno));
  // The stream takes over its descriptor and closedir closes it, so it gets a copy and the
  // caller's stays open. Both share one read position: a second listing through the same
  // descriptor would start where the first stopped.
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    int error = errno;
    ::close(copy);
    return fail(system_text(error));
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) return fail(system_text(error));
  return names;
}

Unexpected<Error> change_fail(const std::filesystem::path& path, int error) {
  return fail(fmt::format("cannot change `{}`: {}", path.string(), system_text(error)));
}

Unexpected<Error> delete_fail(const std::filesystem::path& path, int error) {
  return fail(fmt::format("cannot delete `{}`: {}", path.string(), system_text(error)));
}

mode_t without_shared_writes(mode_t mode) {
  // Example: a regular file's 0104775 gives 0755. Setuid and the group's write bit go, and 07777
  // drops the file type; the sticky bit would stay.
  return mode & ~static_cast<mode_t>(S_IWGRP | S_IWOTH | S_ISUID | S_ISGID) & 07777;
}

Status own_entries(int folder, const std::filesystem::path& path, uid_t uid, gid_t gid) {
  auto names = names_in(folder);
  if (!names.ok()) return change_fail(path, EIO);
  for (const auto& name : *names) {
    const auto at = path / name;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return change_fail(at, errno);
    if (::fchownat(folder, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) return change_fail(at, errno);
    // fchmodat with flags 0 would follow a link and change its target, so links end here, once
    // their owner is set.
    if (S_ISLNK(info.st_mode)) continue;
    if (S_ISDIR(info.st_mode)) {
      Fd child(::openat(folder, name.c_str(), kFolderFlags));
      if (!child.ok()) return change_fail(at, errno);
      if (::fchmod(child.get(), without_shared_writes(info.st_mode)) != 0) return change_fail(at, errno);
      if (auto done = own_entries(child.get(), at, uid, gid); !done.ok()) return done;
    } else if (::fchmodat(folder, name.c_str(), without_shared_writes(info.st_mode), 0) != 0) {
      return change_fail(at, errno);
    }
  }
  return {};
}

// Deletes the entry `name` of `folder`, whatever it is.
Status remove_entry(int folder, const std::string& name, const std::filesystem::path& path) {
  // Tried as a file first: unlink does not follow a link, and its error tells a folder apart
  // without a stat that could be outdated when used.
  if (::unlinkat(folder, name.c_str(), 0) == 0) return {};
  int error = errno;
  if (error == ENOENT) return {};
  if (error != EISDIR && error != EPERM) return delete_fail(path, error);
  // A folder (or, where unlink refuses folders with EPERM, perhaps one).
  Fd child(::openat(folder, name.c_str(), kFolderFlags));
  if (!child.ok()) {
    error = errno;
    // Replaced by a link or a file since: delete that instead.
    if ((error == ELOOP || error == ENOTDIR) && ::unlinkat(folder, name.c_str(), 0) == 0) return {};
    return delete_fail(path, error);
  }
  struct stat info {};
  // The owner needs read, write and search permission to empty a folder: 0555 becomes 0755.
  if (::fstat(child.get(), &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(child.get(), (info.st_mode | S_IRWXU) & 07777);
  }
  auto names = names_in(child.get());
  if (!names.ok()) return delete_fail(path, EIO);
  for (const auto& inner : *names) {
    if (auto removed = remove_entry(child.get(), inner, path / inner); !removed.ok()) return removed;
  }
  // An entry added since the listing makes this fail with ENOTEMPTY, which is reported; a folder
  // already gone is not an error.
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return delete_fail(path, errno);
  return {};
}

}  // namespace

Status flush_file_system(const std::filesystem::path& tree) {
  Fd fd(::open(tree.c_str(), kFolderFlags));
  if (!fd.ok() || ::syncfs(fd.get()) != 0) return fail(system_text(errno));
  return {};
}

Status flush_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.c_str(), kFolderFlags));
  if (!fd.ok() || ::fsync(fd.get()) != 0) return fail(system_text(errno));
  return {};
}

Status own_tree(const std::filesystem::path& root, uid_t uid, gid_t gid) {
  Fd top(::open(root.c_str(), kFolderFlags));
  if (!top.ok()) return change_fail(root, errno);
  struct stat info {};
  if (::fstat(top.get(), &info) != 0) return change_fail(root, errno);
  if (::fchown(top.get(), uid, gid) != 0) return change_fail(root, errno);
  if (::fchmod(top.get(), without_shared_writes(info.st_mode)) != 0) return change_fail(root, errno);
  return own_entries(top.get(), root, uid, gid);
}

Status remove_tree_no_follow(const std::filesystem::path& root) {
  std::filesystem::path parent = root.parent_path();
  // A bare name such as `tree` has no parent part and lies in the current directory.
  if (parent.empty()) parent = ".";
  const std::string name = root.filename().string();
  // Refuses paths whose last component names no entry of a parent, such as `a/b/`, where it is
  // empty.
  if (name.empty() || name == "." || name == "..") return delete_fail(root, EINVAL);
  Fd folder(::open(parent.c_str(), kFolderFlags));
  if (!folder.ok()) return errno == ENOENT ? Status{} : delete_fail(root, errno);
  return remove_entry(folder.get(), name, root);
}

}  // namespace tallowmere::updater
