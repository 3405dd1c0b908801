// How the new bundle is put in place: the atomic exchange on Linux, the
// fallback to renames, and the .app check on macOS.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "services/updater/install/install.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using platform::OsProfile;
using testing::read_file;
using testing::write_file;

// Swaps two existing paths in one kernel step and returns 0 or errno, the same convention as the
// exchange and rename hooks, so a test can hand its result straight back to the installer. errno
// is read only when the call failed, since a successful call leaves an old value in it.
int real_exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// The archive's top folder has a different name from the installed one, and the tests then find
// tallowmere directly in the location, so the folder's name must not reach the disk. It holds no
// old.txt, which lets a missing old.txt prove that the bundle was replaced and not merged.
std::vector<std::uint8_t> new_package() {
  return testing::make_tar_gz({testing::dir("New/"), testing::file("New/tallowmere", "new program", 0755)});
}

// Builds a small installed bundle and an environment whose hooks write what they were asked into
// the fixture's members. Tests replace single hooks to force an outcome, then compare the recorded
// calls with the files on disk.
class InstallSwap : public ::testing::Test {
 protected:
  // Also called by hand inside loops to restore the old bundle. create_directories accepts folders
  // that already exist, so repeating it is fine, but leftover files stay unless the caller removes
  // the location first.
  void SetUp() override {
    fs::create_directories(location);
    fs::create_directories(temp);
    write_file(location / "tallowmere", "old program");
    write_file(location / "old.txt", "old data");
  }

  // Every call of rename and exchange is recorded; rename works normally.
  InstallEnvironment env(OsProfile profile = OsProfile::Linux) {
    InstallEnvironment e;
    e.temp_parent = temp;
    e.profile = profile;
    // Only the last path components are recorded, while the rename itself is real and reports
    // errno as its result.
    e.rename = [this](const fs::path& from, const fs::path& to) {
      renames.push_back(from.filename().string() + " -> " + to.filename().string());
      return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    e.touch = [this](const fs::path& path) { touched.push_back(path); };
    // Both privileged hooks fail and set the flag, so a test that doesn't expect elevation notices
    // it even if the error were swallowed.
    e.privileged_move = [this](const fs::path&, const fs::path&) -> Status {
      privileged = true;
      return fail("not expected");
    };
    e.privileged_install = [this](const PrivilegedInstallRequest&) -> Status {
      privileged = true;
      return fail("not expected");
    };
    // The exchange and flush hooks are not set here, so they stay as InstallEnvironment creates
    // them. The hooks above capture the fixture, so the environment must not outlive it.
    return e;
  }

  void expect_no_temp_dirs_left() const { EXPECT_TRUE(fs::is_empty(temp)) << "temporary directories left behind"; }

  // Must stay the first member: location and temp are initialised from it, and members are
  // initialised in declaration order.
  testing::ScratchDir scratch;
  fs::path location = scratch.path() / "apps" / "Tallowmere";
  fs::path temp = scratch.path() / "tmp";
  std::vector<std::string> renames;
  std::vector<fs::path> touched;
  bool privileged = false;
};

TEST_F(InstallSwap, LinuxSwapsInOneStepAndDeletesTheOldBundle) {
  auto e = env();
  int exchanges = 0;
  std::string at_location, at_extraction;
  e.exchange = [&](const fs::path& extracted, const fs::path& loc) {
    ++exchanges;
    EXPECT_EQ(loc, location);
    int error = real_exchange(extracted, loc);
    // Read inside the hook because the old bundle is deleted before install_package returns. The
    // strings stay empty if the exchange failed, which the skip below relies on.
    if (error == 0) {
      // Right after the swap both places hold complete bundles.
      at_location = read_file(loc / "tallowmere");
      at_extraction = read_file(extracted / "tallowmere") + "|" + read_file(extracted / "old.txt");
    }
    return error;
  };
  auto result = install_package(new_package(), location, e);
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Comes after the check of the result, so the install has to succeed even where the exchange is
  // unavailable; only the claims about the swap are skipped.
  if (at_location.empty()) GTEST_SKIP() << "this file system has no RENAME_EXCHANGE";
  EXPECT_EQ(exchanges, 1);
  EXPECT_EQ(at_location, "new program");
  EXPECT_EQ(at_extraction, "old program|old data");
  EXPECT_EQ(renames, std::vector<std::string>{}) << "no rename sequence after a swap";
  EXPECT_EQ(read_file(location / "tallowmere"), "new program");
  EXPECT_FALSE(fs::exists(location / "old.txt"));
  EXPECT_EQ(touched, std::vector<fs::path>{location});
  expect_no_temp_dirs_left();
}

TEST_F(InstallSwap, UnsupportedExchangeFallsBackToRenames) {
  for (int unsupported : {EINVAL, ENOSYS, EXDEV}) {
    SCOPED_TRACE(std::strerror(unsupported));
    // The previous round left the new bundle here, so the old one is rebuilt for each error code.
    fs::remove_all(location);
    SetUp();
    renames.clear();
    auto e = env();
    e.exchange = [&](const fs::path&, const fs::path&) { return unsupported; };
    auto result = install_package(new_package(), location, e);
    ASSERT_TRUE(result.ok()) << result.error().message;
    // A rename can't replace a folder that isn't empty, so the old bundle has to move away before
    // the new one moves in: two renames.
    EXPECT_EQ(renames.size(), 2u);
    EXPECT_EQ(read_file(location / "tallowmere"), "new program");
    EXPECT_FALSE(fs::exists(location / "old.txt"));
    expect_no_temp_dirs_left();
  }
}

TEST_F(InstallSwap, PermissionDeniedExchangeGoesToThePrivilegedInstall) {
  for (int denied : {EACCES, EPERM}) {
    SCOPED_TRACE(std::strerror(denied));
    renames.clear();
    auto e = env();
    e.release = ReleasePackage{scratch.path() / "package", "c2ln", "0.2.0"};
    e.exchange = [&](const fs::path&, const fs::path&) { return denied; };
    fs::path asked;
    // Reports success without moving anything, so the old bundle stays in place and the next round
    // needs no reset.
    e.privileged_install = [&](const PrivilegedInstallRequest& request) -> Status {
      asked = request.location;
      return {};
    };
    auto result = install_package(new_package(), location, e);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(asked, location);
    // A denied exchange must not try the rename fallback first.
    EXPECT_EQ(renames, std::vector<std::string>{});
    expect_no_temp_dirs_left();
  }
}

TEST_F(InstallSwap, OtherExchangeFailureEndsWithThatErrorAndKeepsTheBundle) {
  auto e = env();
  // EIO means neither "unsupported" nor "denied", so neither the renames nor the privileged
  // install may follow.
  e.exchange = [](const fs::path&, const fs::path&) { return EIO; };
  auto result = install_package(new_package(), location, e);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(result.error().os_error, EIO);
  EXPECT_EQ(renames, std::vector<std::string>{});
  EXPECT_FALSE(privileged);
  EXPECT_EQ(read_file(location / "tallowmere"), "old program");
  EXPECT_EQ(read_file(location / "old.txt"), "old data");
  EXPECT_TRUE(touched.empty());
  expect_no_temp_dirs_left();
}

// The new tree reaches the disk before it is swapped in, and the folder's
// entries after: by the exchange, and by the renames where there is none.
TEST_F(InstallSwap, FlushesTheNewTreeBeforeTheSwapAndTheBundlesFolderAfterIt) {
  for (int exchange_error : {0, EXDEV}) {
    SCOPED_TRACE(exchange_error == 0 ? "exchange" : "renames");
    fs::remove_all(location);
    SetUp();
    std::vector<std::string> calls;
    auto e = env();
    e.flush_tree = [&](const fs::path& tree) -> Status {
      // Reading the program through the given path shows that the extracted files were already
      // there when the flush was asked for.
      calls.push_back("flush tree holding " + read_file(tree / "tallowmere"));
      return {};
    };
    e.flush_folder = [&](const fs::path& folder) -> Status {
      calls.push_back("flush folder " + folder.filename().string());
      return {};
    };
    e.exchange = [&](const fs::path& a, const fs::path& b) {
      // A refused exchange is not recorded, so the list holds only the steps that change the disk.
      // With EXDEV it reads flush tree, rename, rename, flush folder.
      if (exchange_error != 0) return exchange_error;
      calls.push_back("exchange");
      return real_exchange(a, b);
    };
    // Keeps the fixture's recorder before the hook is replaced; calling e.rename from inside the
    // new hook would recurse without end.
    auto rename = e.rename;
    e.rename = [&](const fs::path& from, const fs::path& to) {
      calls.push_back("rename");
      return rename(from, to);
    };
    auto result = install_package(new_package(), location, e);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const std::vector<std::string> swap =
        exchange_error == 0 ? std::vector<std::string>{"exchange"} : std::vector<std::string>{"rename", "rename"};
    std::vector<std::string> expected = {"flush tree holding new program"};
    expected.insert(expected.end(), swap.begin(), swap.end());
    // apps is the parent of the location: swapping or renaming the bundle changes the entries of
    // that folder, not those of the bundle.
    expected.push_back("flush folder apps");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(read_file(location / "tallowmere"), "new program");
  }
}

TEST_F(InstallSwap, AFailedFlushEndsTheInstallBeforeTheSwap) {
  auto e = env();
  bool swapped = false;
  e.flush_tree = [](const fs::path&) -> Status { return fail("Input/output error"); };
  e.exchange = [&](const fs::path&, const fs::path&) {
    // Either way of putting the bundle in place sets the same flag, so the test holds whichever
    // one the installer would choose.
    swapped = true;
    return 0;
  };
  auto rename = e.rename;
  e.rename = [&](const fs::path& from, const fs::path& to) {
    swapped = true;
    return rename(from, to);
  };
  auto result = install_package(new_package(), location, e);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(result.error().message, "Input/output error");
  EXPECT_FALSE(swapped);
  EXPECT_EQ(read_file(location / "tallowmere"), "old program");
  EXPECT_EQ(read_file(location / "old.txt"), "old data");
  expect_no_temp_dirs_left();
}

TEST_F(InstallSwap, MacosRefusesAFolderThatIsNotAnAppBundleBeforeTouchingTheDisk) {
  // Near misses: no extension, .app not at the end, the wrong case, nothing before the extension,
  // and no dot. For the name ".app", std::filesystem reports an empty extension, because a leading
  // dot starts a plain name.
  for (const char* name : {"Tallowmere", "Tallowmere.app.bak", "Tallowmere.APP", ".app", "app"}) {
    SCOPED_TRACE(name);
    const fs::path where = scratch.path() / "apps" / name;
    fs::create_directories(where);
    write_file(where / "program", "old");
    auto e = env(OsProfile::MacOS);
    bool exchanged = false;
    e.exchange = [&](const fs::path&, const fs::path&) {
      exchanged = true;
      return 0;
    };
    auto result = install_package(new_package(), where, e);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
    EXPECT_NE(result.error().message.find("not an .app bundle"), std::string::npos) << result.error().message;
    EXPECT_EQ(read_file(where / "program"), "old");
    EXPECT_TRUE(renames.empty());
    EXPECT_FALSE(exchanged || privileged);
    expect_no_temp_dirs_left();
  }
}

TEST_F(InstallSwap, MacosInstallsIntoAnAppBundleByRenamesOnly) {
  const fs::path app = scratch.path() / "apps" / "Tallowmere.app";
  // The second form ends in a separator, so its filename() is empty and the .app check can't rely
  // on the last component as given.
  for (const fs::path& given : {app, app / ""}) {  // a trailing separator names the same folder
    SCOPED_TRACE(given.string());
    // In the second round the folder still holds the installed bundle; writing program into it
    // again gives the later check for its absence something to prove.
    fs::create_directories(app);
    write_file(app / "program", "old");
    renames.clear();
    auto e = env(OsProfile::MacOS);
    bool exchanged = false;
    e.exchange = [&](const fs::path&, const fs::path&) {
      exchanged = true;
      // An attempted exchange would also end the install with this error, so it would show in the
      // result as well as in the flag.
      return EIO;
    };
    auto result = install_package(new_package(), given, e);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(exchanged);
    EXPECT_EQ(renames.size(), 2u);
    EXPECT_EQ(read_file(app / "tallowmere"), "new program");
    EXPECT_FALSE(fs::exists(app / "program"));
    expect_no_temp_dirs_left();
  }
}

}  // namespace
}  // namespace tallowmere::updater
