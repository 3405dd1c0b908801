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
using testing::kNobody;
using testing::make_tar_gz;
using testing::read_file;
using testing::run_unprivileged;
using testing::write_file;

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

// Whether a folder holds anything.
bool empty_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_empty(folder, ec) && !ec;
}

TEST_F(InstallUnprivileged, FolderTheUserMayNotWriteHandsThePackageFileToThePrivilegedInstall) {
  // The bundle's parent folder belongs to root: the bundle cannot be renamed.
  if (::geteuid() == 0)
    ASSERT_EQ(::chown(apps.c_str(), 0, 0), 0);
  else
    GTEST_SKIP() << "needs root to make a folder the test user may not write";
  fs::permissions(apps, fs::perms(0755));
  const auto package = make_tar_gz({dir("t/"), file("t/program", "new", 0755)});
  const fs::path package_file = scratch.path() / "download" / "package";

  int rc = run_unprivileged([&] {
    PrivilegedInstallRequest asked;
    bool unpacked_before = true;
    auto e = env();
    e.program_in_bundle = "program";
    e.release = ReleasePackage{package_file, "c2lnbmF0dXJl", "0.2.0"};
    e.privileged_install = [&](const PrivilegedInstallRequest& request) -> Status {
      asked = request;
      unpacked_before = !empty_folder(temp);
      return fail("Request dismissed");
    };
    e.privileged_move = [](const fs::path&, const fs::path&) -> Status { return fail("no move on Linux"); };
    auto result = install_package(package, location, e);
    CHILD_CHECK(!result.ok());
    CHILD_CHECK(asked.location == location);
    CHILD_CHECK(asked.package.file == package_file);
    CHILD_CHECK(asked.package.signature == "c2lnbmF0dXJl");
    CHILD_CHECK(asked.package.version == "0.2.0");
    CHILD_CHECK(asked.program_in_bundle == "program");
    CHILD_CHECK(!unpacked_before);
    CHILD_CHECK(result.error().message == "Failed to move the new app into place");
    CHILD_CHECK(result.error().os_error == EACCES);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(read_file(location / "program"), "old");
  expect_no_temp_dirs_left();
}

// The temporary folders would land on another file system than the bundle
// (the system temp folder, as when the bundle's folder cannot be written). The
// decision must come from the folder's writability, before anything is
// unpacked: a rename across file systems would fail with "Invalid cross-device
// link" before any permission check, and no tree of this user's is made for
// root to take.
TEST_F(InstallUnprivileged, AnUnwritableFolderReachesThePrivilegedInstallWithNothingUnpacked) {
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
    bool unpacked_before = true;
    InstallEnvironment e;  // default temp folder choice: beside the bundle is not writable
    e.program_in_bundle = "program";
    e.release = ReleasePackage{other_temp / "package", "c2ln", "0.2.0"};
    e.privileged_install = [&](const PrivilegedInstallRequest& request) -> Status {
      asked_location = request.location;
      unpacked_before = !empty_folder(other_temp);
      return fail("Request dismissed");
    };
    auto result = install_package(package, location, e);
    CHILD_CHECK(!result.ok());
    CHILD_CHECK(asked_location == location);
    CHILD_CHECK(!unpacked_before);
    CHILD_CHECK(result.error().message == "Failed to move the new app into place");
    return 0;
  });
  std::error_code ec;
  const bool temp_empty = fs::is_empty(other_temp, ec);
  fs::remove_all(other_temp, ec);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(read_file(location / "program"), "old");
  EXPECT_TRUE(temp_empty) << "nothing is left in the temp folder";
}

}  // namespace
}  // namespace tallowmere::updater
