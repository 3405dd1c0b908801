// The install as an ordinary user, where the file system's permission checks
// apply: a real "permission denied" from the rename, and read-only folders in
// the bundles that the cleanup must still delete. When the tests run as root
// the install runs in a child process that gave up root first.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "services/updater/install/install.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using testing::dir;
using testing::file;
using testing::make_tar_gz;
using testing::read_file;
using testing::write_file;

constexpr uid_t kNobody = 65534;

// Runs `body` as an unprivileged user; gives its result (0: all checks held).
int run_unprivileged(const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void give_to_nobody(const fs::path& root) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(root.c_str(), kNobody, kNobody), 0);
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(item.path().c_str(), kNobody, kNobody), 0) << item.path();
  }
}

#define CHILD_CHECK(condition)                                                           \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      return __LINE__ % 200 + 1;                                                         \
    }                                                                                    \
  } while (0)

class InstallUnprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(location);
    fs::create_directories(temp);
    write_file(location / "program", "old");
    give_to_nobody(scratch.path());
  }

  void expect_no_temp_dirs_left() const {
    std::string left;
    for (const auto& item : fs::directory_iterator(temp)) left += item.path().filename().string() + " ";
    EXPECT_EQ(left, "") << "left behind in the temp folder";
  }

  InstallEnvironment env() const {
    InstallEnvironment e;
    e.temp_parent = temp;
    return e;
  }

  testing::ScratchDir scratch;
  fs::path apps = scratch.path() / "apps";
  fs::path location = apps / "Tallowmere";
  fs::path temp = scratch.path() / "tmp";
};

TEST_F(InstallUnprivileged, ReadOnlyFoldersAreInstalledAndCleanedUp) {
  const auto with_read_only = make_tar_gz({dir("t/"), dir("t/ro", 0555), file("t/ro/file", "v2", 0444)});
  const auto next = make_tar_gz({dir("t/"), file("t/program", "v3", 0755)});
  const auto refused = make_tar_gz({dir("t/"), dir("t/ro", 0555), file("t/ro/file", "x"), file("t/../escape", "x")});

  int rc = run_unprivileged([&] {
    // The new bundle holds a read-only folder.
    CHILD_CHECK(install_package(with_read_only, location, env()).ok());
    CHILD_CHECK(read_file(location / "ro" / "file") == "v2");
    // The next install moves that bundle into the backup folder, which is then deleted.
    CHILD_CHECK(install_package(next, location, env()).ok());
    CHILD_CHECK(read_file(location / "program") == "v3");
    // A refused archive leaves a read-only folder in the extraction folder.
    CHILD_CHECK(!install_package(refused, location, env()).ok());
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(read_file(location / "program"), "v3");
  EXPECT_FALSE(fs::exists(location / "ro"));
  expect_no_temp_dirs_left();
}

TEST_F(InstallUnprivileged, FolderTheUserMayNotWriteAsksForThePrivilegedMove) {
  // The bundle's parent folder belongs to root: the bundle cannot be renamed.
  if (::geteuid() == 0)
    ASSERT_EQ(::chown(apps.c_str(), 0, 0), 0);
  else
    GTEST_SKIP() << "needs root to make a folder the test user may not write";
  fs::permissions(apps, fs::perms(0755));
  const auto package = make_tar_gz({dir("t/"), file("t/program", "new", 0755)});

  int rc = run_unprivileged([&] {
    fs::path asked;
    auto e = env();
    e.privileged_move = [&](const fs::path& loc, const fs::path& extracted) -> Status {
      asked = loc;
      return fail("Request dismissed");
    };
    auto result = install_package(package, location, e);
    CHILD_CHECK(!result.ok());
    CHILD_CHECK(asked == location);
    CHILD_CHECK(result.error().message == "Failed to move the new app into place");
    CHILD_CHECK(result.error().os_error == EACCES);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(read_file(location / "program"), "old");
  expect_no_temp_dirs_left();
}

// The temporary folders land on another file system than the bundle (the
// system temp folder, as when the bundle's folder cannot be written). The
// decision must come from the folder's writability: a rename across file
// systems fails with "Invalid cross-device link" before any permission check.
TEST_F(InstallUnprivileged, AnUnwritableFolderReachesThePrivilegedMoveWhateverFileSystemTheTempFolderIsOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder the test user may not write";
  ASSERT_EQ(::chown(apps.c_str(), 0, 0), 0);
  fs::permissions(apps, fs::perms(0755));
  // A temp folder on another file system where one exists (/dev/shm is a tmpfs).
  fs::path other_temp = fs::exists("/dev/shm") ? fs::path("/dev/shm") : scratch.path();
  other_temp /= "tm-other-temp-" + std::to_string(::getpid());
  fs::create_directories(other_temp);
  ASSERT_EQ(::chown(other_temp.c_str(), kNobody, kNobody), 0);
  const auto package = make_tar_gz({dir("t/"), file("t/program", "new", 0755), file("t/.tallowmere-bundle", "")});

  int rc = run_unprivileged([&] {
    ::setenv("TMPDIR", other_temp.c_str(), 1);
    fs::path asked_location;
    std::string new_program;
    InstallEnvironment e;  // default temp folder choice: beside the bundle is not writable
    e.program_in_bundle = "program";
    e.privileged_move = [&](const fs::path& loc, const fs::path& extracted) -> Status {
      asked_location = loc;
      new_program = read_file(extracted / "program");
      return fail("Request dismissed");
    };
    auto result = install_package(package, location, e);
    CHILD_CHECK(!result.ok());
    CHILD_CHECK(asked_location == location);
    CHILD_CHECK(new_program == "new");
    CHILD_CHECK(result.error().message == "Failed to move the new app into place");
    return 0;
  });
  std::error_code ec;
  const bool temp_empty = fs::is_empty(other_temp, ec);
  fs::remove_all(other_temp, ec);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(read_file(location / "program"), "old");
  EXPECT_TRUE(temp_empty) << "the temporary folders are deleted";
}

}  // namespace
}  // namespace tallowmere::updater
