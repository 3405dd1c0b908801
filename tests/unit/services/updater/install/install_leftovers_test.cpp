// What a killed install leaves beside the bundle is removed at the next start.
#include "services/updater/install/install_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>

#include "services/updater/install/install_temp_dir.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

void set_mtime(const fs::path& path, std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds.count();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(InstallLeftovers, OnlyTheUsersOwnOlderLeftoverFoldersGo) {
  testing::ScratchDir scratch;
  const fs::path apps = scratch.path() / "apps";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(apps / "Tallowmere");
  fs::create_directories(outside / "keep");
  write_file(outside / "keep" / "precious", "x");

  const auto start = std::chrono::system_clock::now();
  const auto before = start - std::chrono::hours(1);
  const auto after = start + std::chrono::hours(1);

  // A whole old bundle in a backup folder, with a read-only folder inside.
  fs::create_directories(apps / "tallowmere-backup-a1b2c3" / "current_app" / "ro");
  write_file(apps / "tallowmere-backup-a1b2c3" / "current_app" / "ro" / "f", "old");
  fs::permissions(apps / "tallowmere-backup-a1b2c3" / "current_app" / "ro", fs::perms(0555));
  // An extraction folder with a link out of it: the link goes, not its target.
  fs::create_directories(apps / "tallowmere-update-d4e5f6");
  fs::create_symlink(outside / "keep", apps / "tallowmere-update-d4e5f6" / "link");
  // Named like a leftover, but a link to a folder elsewhere.
  fs::create_symlink(outside / "keep", apps / "tallowmere-update-linked");
  // One of an install running now (changed after this process started).
  fs::create_directories(apps / "tallowmere-update-current");
  // Not a leftover name, and a file with a leftover name.
  fs::create_directories(apps / "tallowmere-other");
  write_file(apps / "tallowmere-backup-file", "x");

  for (const char* name :
       {"tallowmere-backup-a1b2c3", "tallowmere-update-d4e5f6", "tallowmere-other", "tallowmere-backup-file"}) {
    set_mtime(apps / name, before);
  }
  set_mtime(apps / "tallowmere-update-linked", before);
  set_mtime(apps / "tallowmere-update-current", after);

  bool other_user = false;
  if (::geteuid() == 0) {
    fs::create_directories(apps / "tallowmere-update-nobody");
    ASSERT_EQ(::chown((apps / "tallowmere-update-nobody").c_str(), 65534, 65534), 0);
    set_mtime(apps / "tallowmere-update-nobody", before);
    other_user = true;
  }

  auto removed = remove_install_leftovers({apps, scratch.path() / "missing"}, start);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<fs::path>{apps / "tallowmere-backup-a1b2c3", apps / "tallowmere-update-d4e5f6"}));

  EXPECT_FALSE(fs::exists(fs::symlink_status(apps / "tallowmere-backup-a1b2c3")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(apps / "tallowmere-update-d4e5f6")));
  EXPECT_TRUE(fs::is_symlink(apps / "tallowmere-update-linked"));
  EXPECT_TRUE(fs::is_directory(apps / "tallowmere-update-current"));
  EXPECT_TRUE(fs::is_directory(apps / "tallowmere-other"));
  EXPECT_TRUE(fs::is_regular_file(apps / "tallowmere-backup-file"));
  EXPECT_TRUE(fs::is_directory(apps / "Tallowmere"));
  EXPECT_EQ(read_file(outside / "keep" / "precious"), "x") << "a link was followed";
  if (other_user) {
    EXPECT_TRUE(fs::is_directory(apps / "tallowmere-update-nobody"));
  }
}

// A killed update may also leave the folder of its downloaded package.
TEST(InstallLeftovers, AnOlderDownloadFolderGoesWithThePackageInIt) {
  testing::ScratchDir scratch;
  const fs::path apps = scratch.path() / "apps";
  fs::create_directories(apps / "tallowmere-download-a1b2c3");
  write_file(apps / "tallowmere-download-a1b2c3" / "package", "half a package");
  fs::create_directories(apps / "tallowmere-download-current");
  const auto start = std::chrono::system_clock::now();
  set_mtime(apps / "tallowmere-download-a1b2c3", start - std::chrono::hours(1));
  set_mtime(apps / "tallowmere-download-current", start + std::chrono::hours(1));

  auto removed = remove_install_leftovers({apps}, start);
  EXPECT_EQ(removed, std::vector<fs::path>{apps / "tallowmere-download-a1b2c3"});
  EXPECT_FALSE(fs::exists(apps / "tallowmere-download-a1b2c3"));
  EXPECT_TRUE(fs::is_directory(apps / "tallowmere-download-current")) << "the download of a running update";
}

// A process that makes a temporary folder of the install the real way and
// holds it until it is killed, as an install of another instance does.
class FolderHolder {
 public:
  FolderHolder(const fs::path& parent, const char* prefix) {
    int to_parent[2];
    int to_child[2];
    EXPECT_EQ(::pipe(to_parent), 0);
    EXPECT_EQ(::pipe(to_child), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_parent[0]);
      ::close(to_child[1]);
      auto folder = InstallTempDir::create(parent, prefix);
      const std::string path = folder.ok() ? folder->path().string() : std::string();
      if (::write(to_parent[1], path.data(), path.size()) < 0) ::_exit(2);
      ::close(to_parent[1]);
      char byte;
      while (::read(to_child[0], &byte, 1) < 0) {
      }
      ::_exit(0);  // the folder is never deleted: only the kill ends this process
    }
    ::close(to_parent[1]);
    ::close(to_child[0]);
    wake_ = to_child[1];
    char buffer[4096];
    std::string path;
    for (ssize_t got; (got = ::read(to_parent[0], buffer, sizeof buffer)) > 0;) path.append(buffer, got);
    ::close(to_parent[0]);
    path_ = path;
  }
  ~FolderHolder() { kill(); }
  const fs::path& path() const { return path_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(wake_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int wake_ = -1;
  fs::path path_;
};

// Another instance's folder is in use whatever its age; once its holder has
// died it is a leftover.
TEST(InstallLeftovers, AFolderHeldByAnotherProcessStaysAndGoesWhenItsHolderDied) {
  testing::ScratchDir scratch;
  const fs::path apps = scratch.path() / "apps";
  fs::create_directories(apps);
  for (const char* prefix : {kExtractPrefix, kBackupPrefix, kDownloadPrefix}) {
    FolderHolder holder(apps, prefix);
    ASSERT_FALSE(holder.path().empty()) << prefix;
    ASSERT_TRUE(fs::is_directory(holder.path())) << prefix;
    fs::create_directories(holder.path() / "deep");
    write_file(holder.path() / "deep" / "file", "being written");
    // Older than this start: the date alone would have called it a leftover.
    set_mtime(holder.path(), std::chrono::system_clock::now() - std::chrono::hours(1));
    const auto now = std::chrono::system_clock::now();

    EXPECT_TRUE(remove_install_leftovers({apps}, now).empty()) << prefix;
    EXPECT_EQ(read_file(holder.path() / "deep" / "file"), "being written") << prefix;

    holder.kill();
    EXPECT_EQ(remove_install_leftovers({apps}, now), std::vector<fs::path>{holder.path()}) << prefix;
    EXPECT_FALSE(fs::exists(holder.path())) << prefix;
  }
}

// This process's own folder in use is held the same way.
TEST(InstallLeftovers, AFolderOfThisProcessInUseStays) {
  testing::ScratchDir scratch;
  auto folder = InstallTempDir::create(scratch.path(), kExtractPrefix);
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  set_mtime(folder->path(), std::chrono::system_clock::now() - std::chrono::hours(1));
  EXPECT_TRUE(remove_install_leftovers({scratch.path()}, std::chrono::system_clock::now()).empty());
  EXPECT_TRUE(fs::is_directory(folder->path()));
}

}  // namespace
}  // namespace tallowmere::updater
