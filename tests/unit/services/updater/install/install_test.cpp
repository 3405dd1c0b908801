/*
 * Runs install_package on archives built in memory against a small installed bundle in a scratch
 * folder, then compares the disk with a snapshot taken before. The Install fixture owns the
 * bundle, the folder for temporary directories and an outside folder that no archive may reach.
 * Tests steer the install through InstallEnvironment: a replaced rename, exchange, touch or
 * privileged install picks the step that fails and records what was called. A refused package must
 * leave the old bundle identical and the temp folder empty. Path stripping, the default temp
 * folder and the default touch are tested without the fixture.
 */
#include "services/updater/install/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <system_error>

#include "services/updater/install/install_extract.h"
#include "tests/support/archive_builder.h"
#include "tests/support/minisign_builder.h"
#include "tests/support/test_process.h"
#include "tests/support/tree_snapshot.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using testing::dir;
using testing::file;
using testing::hardlink;
using testing::make_tar_gz;
using testing::read_file;
using testing::symlink;
using testing::TarEntry;
using testing::TarFormat;
using testing::write_file;

// Uses lstat, so a symbolic link is described itself and not its target. When the call fails the
// test is marked failed but continues with a zeroed struct.
struct stat stat_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(location / "lib");
    fs::create_directories(temp);
    fs::create_directories(outside);
    write_file(location / "tallowmere", "old program");
    write_file(location / "lib" / "old.so", "old library");
    write_file(location / ".tallowmere-bundle", "");
    write_file(outside / "victim", "outside file");
    // Taken last, after every write to the bundle: a file added later would make each comparison
    // with this snapshot fail.
    old_bundle = testing::tree_snapshot(location);
  }

  // Leaves program_in_bundle and the versions at their defaults, which is why archives without a
  // program or a marker can still install in the format tests. Tests that want those checks set
  // the fields on the returned copy.
  InstallEnvironment env() const {
    InstallEnvironment e;
    e.temp_parent = temp;
    return e;
  }

  // The install created its temporary directories in `temp`; none may remain.
  void expect_no_temp_dirs_left() const {
    // The names are gathered into one string so that a failure shows which folders stayed.
    std::string left;
    for (const auto& item : fs::directory_iterator(temp)) left += item.path().filename().string() + " ";
    EXPECT_EQ(left, "") << "left behind in the temp folder";
  }

  void expect_old_bundle_untouched() const {
    ASSERT_TRUE(fs::is_directory(location));
    EXPECT_EQ(testing::tree_snapshot(location), old_bundle);
  }

  // Installs the archive of these entries: installed when `message` is empty,
  // else refused with it (IoFailure) before the swap, leaving everything as it was.
  void expect_install_outcome(const std::vector<TarEntry>& entries, InstallEnvironment e, const std::string& message,
                              const std::string& name) {
    SCOPED_TRACE(name);
    bool moved = false;
    // The flag latches: once the swap has been reported, later steps cannot clear it. The
    // environment is passed by value, so this hook, which refers to a local variable, does not
    // stay behind in the caller's copy.
    e.step_done = [&](InstallStep step) { moved = moved || step == InstallStep::Swapped; };
    auto result = install_package(make_tar_gz(entries), location, e);
    if (message.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(read_file(location / "tallowmere"), "new program");
      return;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
    EXPECT_EQ(result.error().message, message);
    // An unchanged tree alone could also come from a swap that was undone; this shows that the
    // refusal came before any swap.
    EXPECT_FALSE(moved);
    expect_old_bundle_untouched();
    expect_no_temp_dirs_left();
  }

  // Holds no bundle marker, so it suits only environments that leave the program and version
  // checks off.
  std::vector<std::uint8_t> simple_package() const {
    return make_tar_gz({dir("New/"), file("New/tallowmere", "new program", 0755)});
  }

  // Must stay the first member: the paths below are initialised from it in declaration order.
  // Being destroyed last, it also outlives them.
  testing::ScratchDir scratch;
  fs::path location = scratch.path() / "apps" / "Tallowmere";
  fs::path temp = scratch.path() / "tmp";
  fs::path outside = scratch.path() / "outside";
  std::map<std::string, std::string> old_bundle;
};

struct FormatCase {
  const char* name;
  TarFormat format;
  // False for plain ustar, whose name field holds 100 bytes and whose prefix is split off only at
  // a slash, so the 124-character file name cannot be stored.
  bool long_names;
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

// Install already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class InstallFormats : public Install, public ::testing::WithParamInterface<FormatCase> {};

// Three folders of 60 characters and two slashes make 182 characters. With "NewName/", one more
// slash and the 124-character file name, the whole entry path has 315, beyond the 256 that ustar's
// two fields hold together.
const std::string kLongDirs = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(60, 'f');
const std::string kLongName = std::string(120, 'n') + ".txt";

TEST_P(InstallFormats, ReplacesTheBundleWithTheArchiveContents) {
  // Each entry sets up one check below. The folder `bin` has an old time and gets files after its
  // own entry, so its time must be applied once they are written. The hard link names its target
  // with the top directory included, and `implicit/parent` has no entries of its own, so the
  // install must create those folders.
  std::vector<TarEntry> entries = {
      dir("NewName/", 0751, 1'500'000'000),
      dir("NewName/bin", 0750, 1'500'000'100),
      file("NewName/bin/app", "#!/bin/sh\necho new\n", 0755, 1'500'000'200),
      file("NewName/data.txt", "data", 0600, 1'500'000'300),
      symlink("NewName/current", "bin/app"),
      hardlink("NewName/bin/app2", "NewName/bin/app"),
      file("NewName/bin/suid", "s", 04755),
      file("NewName/bin/sgid", "g", 02711),
      dir("NewName/empty", 0700),
      file("NewName/implicit/parent/file", "deep"),
      file("NewName/r\u00e9sum\u00e9 \u00fc.txt", "utf-8 name"),
  };
  if (GetParam().long_names) entries.push_back(file("NewName/" + kLongDirs + "/" + kLongName, "long", 0640));

  auto result = install_package(make_tar_gz(entries, GetParam().format), location, env());
  ASSERT_TRUE(result.ok()) << result.error().message;

  EXPECT_EQ(read_file(location / "bin" / "app"), "#!/bin/sh\necho new\n");
  // The mask 07777 drops the file type but keeps the set-ID and sticky bits, so a bit that should
  // have been removed would show up here.
  EXPECT_EQ(stat_of(location / "bin" / "app").st_mode & 07777, 0755u);
  EXPECT_EQ(stat_of(location / "bin" / "app").st_mtime, 1'500'000'200);
  EXPECT_EQ(stat_of(location / "bin").st_mode & 07777, 0750u);
  EXPECT_EQ(stat_of(location / "bin").st_mtime, 1'500'000'100);  // kept although files were written into it
  EXPECT_EQ(stat_of(location / "data.txt").st_mode & 07777, 0600u);
  EXPECT_EQ(stat_of(location / "data.txt").st_mtime, 1'500'000'300);
  ASSERT_TRUE(fs::is_symlink(location / "current"));
  EXPECT_EQ(fs::read_symlink(location / "current"), "bin/app");
  // Equal inode numbers prove a real hard link; a copy with the same contents would have its own
  // inode.
  EXPECT_EQ(stat_of(location / "bin" / "app2").st_ino, stat_of(location / "bin" / "app").st_ino);
  // The set-user-ID and set-group-ID bits are dropped while the other bits stay: 04755 in the
  // archive becomes 0755, and 02711 becomes 0711.
  EXPECT_EQ(stat_of(location / "bin" / "suid").st_mode & 07777, 0755u);
  EXPECT_EQ(stat_of(location / "bin" / "sgid").st_mode & 07777, 0711u);
  EXPECT_TRUE(fs::is_directory(location / "empty"));
  EXPECT_EQ(stat_of(location / "empty").st_mode & 07777, 0700u);
  EXPECT_EQ(read_file(location / "implicit" / "parent" / "file"), "deep");
  EXPECT_EQ(read_file(location / "r\u00e9sum\u00e9 \u00fc.txt"), "utf-8 name");
  if (GetParam().long_names) {
    EXPECT_EQ(read_file(location / kLongDirs / kLongName), "long");
  }
  EXPECT_EQ(stat_of(location).st_mode & 07777, 0751u);  // the top directory's own bits

  // The old bundle is gone, and the new one stands under the install location's name.
  EXPECT_FALSE(fs::exists(location / "tallowmere"));
  EXPECT_FALSE(fs::exists(location / "lib"));
  EXPECT_FALSE(fs::exists(location.parent_path() / "NewName"));
  expect_no_temp_dirs_left();
}

INSTANTIATE_TEST_SUITE_P(Formats, InstallFormats,
                         ::testing::Values(FormatCase{"Pax", TarFormat::Pax, true},
                                           FormatCase{"GnuLongNames", TarFormat::Gnu, true},
                                           FormatCase{"Ustar", TarFormat::Ustar, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Install, ArchiveWithoutTopDirectoryEntryGivesAnOpenBundleFolder) {
  auto result = install_package(make_tar_gz({file("x/program", "p", 0755)}), location, env());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(read_file(location / "program"), "p");
  EXPECT_EQ(stat_of(location).st_mode & 07777, 0755u);  // not the 0700 of the temporary directory
}

struct RefusedCase {
  const char* name;
  // A function rather than a list, because the parameters are built before any fixture exists and
  // the outside folder's path is known only once the test runs.
  std::function<std::vector<TarEntry>(const fs::path& outside)> entries;
  std::string refused_entry;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

// Combined with the fixture in the same way as InstallFormats.
class InstallRefused : public Install, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(InstallRefused, FailsAndLeavesEverythingAsItWas) {
  const auto& c = GetParam();
  auto result = install_package(make_tar_gz(c.entries(outside)), location, env());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
  // The absolute path case cannot name its entry in advance, so its marker text is replaced with
  // the real path here.
  const std::string refused = c.refused_entry == "@OUTSIDE@" ? (outside / "victim").string() : c.refused_entry;
  // Only the start of the message is compared, since the destination after it lies in a temporary
  // directory whose name differs from run to run. Naming the entry also proves that the intended
  // one was refused, and not an earlier entry of the same archive.
  EXPECT_NE(result.error().message.find("failed to unpack `" + refused + "` into `"), std::string::npos)
      << result.error().message;

  expect_old_bundle_untouched();
  expect_no_temp_dirs_left();
  // The single entry is the victim file. A new file would raise the count, and an overwritten
  // victim is caught by the next check.
  EXPECT_EQ(testing::tree_snapshot(outside).size(), 1u) << "something was written outside";
  EXPECT_EQ(read_file(outside / "victim"), "outside file");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRefused,
    ::testing::Values(
        RefusedCase{"DotDotAfterTop",
                    [](const fs::path&) {
                      // The harmless file comes first, so some contents are already unpacked when
                      // the bad entry is met, and the cleanup has something to remove. Without its
                      // top directory the bad path would be "../escape".
                      return std::vector<TarEntry>{dir("top/"), file("top/ok", "fine"), file("top/../escape", "x")};
                    },
                    "top/../escape"},
        RefusedCase{"DotDotDeeper",
                    [](const fs::path&) { return std::vector<TarEntry>{file("top/a/../../../outside/x", "x")}; },
                    "top/a/../../../outside/x"},
        RefusedCase{"DotDotAsTop", [](const fs::path&) { return std::vector<TarEntry>{file("../outside/x", "x")}; },
                    "../outside/x"},
        RefusedCase{"AbsolutePath",
                    [](const fs::path& out) { return std::vector<TarEntry>{file((out / "victim").string(), "x")}; },
                    "@OUTSIDE@"},
        RefusedCase{"HardLinkLeavingTheBundle",
                    [](const fs::path&) {
                      // The error names the link entry, not the target it points to, so "top/h" is
                      // expected although the ".." is in the target.
                      return std::vector<TarEntry>{file("top/a", "a"), hardlink("top/h", "top/../../outside/victim")};
                    },
                    "top/h"},
        RefusedCase{
            "HardLinkToAbsolutePath",
            [](const fs::path& out) { return std::vector<TarEntry>{hardlink("top/h", (out / "victim").string())}; },
            "top/h"},
        RefusedCase{"WriteThroughSymlink",
                    [](const fs::path& out) {
                      // Neither path contains "..", so checking the text of names is not enough
                      // here. The expected entry is the file, which means that the link itself
                      // unpacks and the refusal comes when something is written through it.
                      return std::vector<TarEntry>{symlink("top/evil", out.string()), file("top/evil/x", "x")};
                    },
                    "top/evil/x"},
        RefusedCase{
            "HardLinkThroughSymlink",
            [](const fs::path& out) {
              // Here the link's target looks as if it were inside the bundle, and only resolving
              // `top/evil` shows that it leads to the outside file.
              return std::vector<TarEntry>{symlink("top/evil", out.string()), hardlink("top/h", "top/evil/victim")};
            },
            "top/h"},
        RefusedCase{"Fifo",
                    [](const fs::path&) {
                      // Only the entry's type is at fault: its path is an ordinary one inside the
                      // top directory.
                      return std::vector<TarEntry>{{TarEntry::Kind::Fifo, "top/pipe", "", 0644, 0}};
                    },
                    "top/pipe"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Install, CorruptPackagesFailWithoutTouchingTheBundle) {
  auto good = simple_package();
  // Half a package still starts with a valid gzip header, so unlike the other two it cannot be
  // told apart by its first bytes and fails only when the data runs out.
  std::vector<std::vector<std::uint8_t>> packages = {
      testing::bytes("this is not a gzip stream"),
      std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
      {},
  };
  for (const auto& package : packages) {
    auto result = install_package(package, location, env());
    ASSERT_FALSE(result.ok()) << "package of " << package.size() << " bytes";
    EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
    EXPECT_FALSE(result.error().message.empty());
    expect_old_bundle_untouched();
    expect_no_temp_dirs_left();
  }
}

// The gzip layer of a package taken off: a plain tar archive.
std::vector<std::uint8_t> gunzip(const std::vector<std::uint8_t>& gz) {
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // wrapper.
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  // One call with Z_FINISH has to produce everything, so the buffer must hold the whole archive.
  // With more than 1 MiB of tar data inflate would not return Z_STREAM_END, and the expectation
  // would fail.
  std::vector<std::uint8_t> out(1 << 20);
  // zlib declares its input pointer without const by default; inflate only reads through it, so
  // the package is not changed.
  z.next_in = const_cast<Bytef*>(gz.data());
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST_F(Install, APlainTarArchiveIsRefusedBeforeUnpacking) {
  const auto tar = gunzip(simple_package());
  // A tar header block is 512 bytes, so this shows that the input is a real archive with contents,
  // and that it is not refused for being empty.
  ASSERT_GT(tar.size(), 512u);
  auto result = install_package(tar, location, env());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
  // The exact text matters: a failure during unpacking would be an IoFailure too, but with another
  // message.
  EXPECT_EQ(result.error().message, "the package is not a gzip-compressed tar archive");
  expect_old_bundle_untouched();
  expect_no_temp_dirs_left();
}

// The new bundle must hold the running program and the bundle marker before
// the installed one goes.
TEST_F(Install, ANewBundleWithoutTheProgramOrTheMarkerLeavesTheInstalledOne) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    std::string message;  // empty: installed
  };
  const TarEntry marker = file("New/.tallowmere-bundle", "");
  // Each faulty bundle has one defect, so the message can be tied to it. In the symbolic link case
  // the target is an executable file, yet the link is refused: the program must be a regular file
  // itself.
  const std::vector<Case> cases = {
      {"no program",
       {dir("New/"), file("New/other", "x", 0755), marker},
       "the new bundle has no program at `tallowmere`"},
      {"not executable",
       {dir("New/"), file("New/tallowmere", "x", 0644), marker},
       "the new bundle's `tallowmere` is not an executable file"},
      {"a symbolic link",
       {dir("New/"), file("New/real", "x", 0755), symlink("New/tallowmere", "real"), marker},
       "the new bundle's `tallowmere` is not an executable file"},
      {"a folder",
       {dir("New/"), dir("New/tallowmere/"), marker},
       "the new bundle's `tallowmere` is not an executable file"},
      {"no marker",
       {dir("New/"), file("New/tallowmere", "x", 0755)},
       "the new bundle has no bundle marker `.tallowmere-bundle`"},
      {"complete", {dir("New/"), file("New/tallowmere", "new program", 0755), marker}, ""},
  };
  // All cases share one installed bundle, so the one that succeeds has to stay last. After it the
  // bundle differs from the snapshot, and any refused case that followed would fail its
  // comparison.
  for (const auto& c : cases) {
    auto e = env();
    // Setting this turns on the check of the new bundle's contents; with the fixture's default the
    // same archives would not be examined for a program.
    e.program_in_bundle = "tallowmere";
    expect_install_outcome(c.entries, e, c.message, c.name);
  }
}

// The feed's version is not signed: the version the marker inside the signed
// package records decides, and a mismatch leaves the installed bundle as it was.
TEST_F(Install, ABundleThatDoesNotRecordTheOfferedNewerVersionLeavesTheInstalledOne) {
  struct Case {
    const char* name;
    // A list, because the case with a linked marker needs two entries: the link and the file it
    // points to.
    std::vector<TarEntry> marker;
    std::string message;  // empty: installed
  };
  // The recorded version must equal the offered 0.2.0; being newer than the running 0.1.3 is not
  // enough, as 0.3.0 shows. Other lines may stand before the version line. The linked marker leads
  // to the right version but is not followed, so it counts as recording none. The successful case
  // comes last here too.
  const std::vector<Case> cases = {
      {"an old package offered as the new version",
       {file("New/.tallowmere-bundle", "# an old release\nversion=0.1.0\n")},
       "the new bundle is version 0.1.0, not the offered 0.2.0"},
      {"a marker with another version",
       {file("New/.tallowmere-bundle", "version=0.3.0\n")},
       "the new bundle is version 0.3.0, not the offered 0.2.0"},
      {"a marker without a version",
       {file("New/.tallowmere-bundle", "This folder is a relocatable bundle.\n")},
       "the new bundle records no version"},
      {"a marker that links to one recording the version",
       {file("New/real-marker", "version=0.2.0\n"), symlink("New/.tallowmere-bundle", "real-marker")},
       "the new bundle records no version"},
      {"the offered version", {file("New/.tallowmere-bundle", "version=0.2.0\n")}, ""},
  };
  for (const auto& c : cases) {
    std::vector<TarEntry> entries = {dir("New/"), file("New/tallowmere", "new program", 0755)};
    entries.insert(entries.end(), c.marker.begin(), c.marker.end());
    auto e = env();
    e.offered_version = "0.2.0";
    e.running_version = "0.1.3";
    expect_install_outcome(entries, e, c.message, c.name);
  }
}

// A rename that fails on its n-th call with the given errno, and otherwise renames.
RenamePath failing_rename(int failing_call, int error, int* calls) {
  // The lambda copies the pointer, not the counter, so the count stays with the caller and is
  // shared by all copies of the function. The caller's counter must outlive the environment.
  return [=](const fs::path& from, const fs::path& to) {
    // Counting starts at 1, and only that one call fails. With failing_call 2 the first call
    // renames, the second returns the error without touching the disk, and the third renames
    // again.
    if (++*calls == failing_call) return error;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
}

// An exchange refused by the file system: the install falls back to renames.
int exchange_unsupported(const fs::path&, const fs::path&) { return EINVAL; }

TEST_F(Install, FailedMoveIntoPlacePutsTheOldBundleBack) {
  int calls = 0;
  bool touched = false;
  auto e = env();
  // The first rename moves the old bundle aside, the second should move the new one in and fails,
  // and the third, which works, puts the old one back.
  e.rename = failing_rename(2, EXDEV, &calls);
  e.exchange = exchange_unsupported;
  // The bundle's time may be refreshed only after a successful install, so this must stay unset.
  e.touch = [&](const fs::path&) { touched = true; };
  auto result = install_package(simple_package(), location, e);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(result.error().os_error, EXDEV);
  EXPECT_EQ(result.error().message, std::strerror(EXDEV));
  expect_old_bundle_untouched();
  expect_no_temp_dirs_left();
  EXPECT_FALSE(touched);
}

TEST_F(Install, OtherRenameFailureEndsWithThatErrorAndNoPrivilegedMove) {
  int calls = 0;
  bool privileged = false;
  auto e = env();
  // Here the very first rename fails, before the old bundle has moved. EXDEV is not a permission
  // error, so asking for more rights would not help and the error is returned as it is.
  e.rename = failing_rename(1, EXDEV, &calls);
  e.exchange = exchange_unsupported;
  e.privileged_install = [&](const PrivilegedInstallRequest&) -> Status {
    privileged = true;
    return {};
  };
  auto result = install_package(simple_package(), location, e);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().os_error, EXDEV);
  EXPECT_EQ(result.error().message, std::strerror(EXDEV));
  EXPECT_FALSE(privileged);
  expect_old_bundle_untouched();
  expect_no_temp_dirs_left();
}

TEST_F(Install, MissingInstallLocationFails) {
  fs::remove_all(location);
  auto result = install_package(simple_package(), location, env());
  ASSERT_FALSE(result.ok());
  // The error is the system's own for a missing path, and the next check makes sure that the
  // install does not create a bundle where none was installed.
  EXPECT_EQ(result.error().os_error, ENOENT);
  EXPECT_FALSE(fs::exists(location));
  expect_no_temp_dirs_left();
}

// The parameter is the errno that the first rename returns. Both permission errors must lead to
// the privileged install.
class InstallPrivileged : public Install, public ::testing::WithParamInterface<int> {};

// Linux: the install helper gets the package file, never this user's
// unpacked tree, which goes with the extraction directory.
TEST_P(InstallPrivileged, PermissionDeniedRenameGoesThroughThePrivilegedInstall) {
  int calls = 0;
  std::vector<fs::path> touched;
  PrivilegedInstallRequest asked;
  auto e = env();
  e.profile = platform::OsProfile::Linux;
  e.program_in_bundle = "tallowmere";
  // Nothing is written at this path: the fake helper only records the request, so the test shows
  // that the release's details are handed on unchanged.
  e.release = ReleasePackage{scratch.path() / "package", "c2ln", "0.2.0"};
  e.rename = failing_rename(1, GetParam(), &calls);
  e.exchange = exchange_unsupported;
  e.touch = [&](const fs::path& path) { touched.push_back(path); };
  e.privileged_install = [&](const PrivilegedInstallRequest& request) -> Status {
    asked = request;
    // Writes a text that differs from the archive's, so the check below can tell the helper's
    // result from an ordinary move of the unpacked bundle.
    write_file(request.location / "tallowmere", "installed by the helper");
    return {};
  };
  auto result = install_package(
      make_tar_gz({dir("New/"), file("New/tallowmere", "new program", 0755), file("New/.tallowmere-bundle", "")}),
      location, e);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(asked.location, location);
  EXPECT_EQ(asked.package.file, scratch.path() / "package");
  EXPECT_EQ(asked.package.signature, "c2ln");
  EXPECT_EQ(asked.package.version, "0.2.0");
  EXPECT_EQ(asked.program_in_bundle, "tallowmere");
  EXPECT_EQ(read_file(location / "tallowmere"), "installed by the helper");
  // Exactly one refresh, of the installed bundle itself, also when the helper did the installing.
  EXPECT_EQ(touched, std::vector<fs::path>{location});
  expect_no_temp_dirs_left();
}

TEST_P(InstallPrivileged, RefusedPrivilegedInstallFailsWithTheMoveText) {
  int calls = 0;
  bool touched = false;
  auto e = env();
  e.profile = platform::OsProfile::Linux;
  e.release = ReleasePackage{scratch.path() / "package", "c2ln", "0.2.0"};
  e.rename = failing_rename(1, GetParam(), &calls);
  e.exchange = exchange_unsupported;
  e.touch = [&](const fs::path&) { touched = true; };
  // The helper's own text is not passed on: the caller sees the general message about the move.
  e.privileged_install = [](const PrivilegedInstallRequest&) -> Status { return fail("Request dismissed"); };
  auto result = install_package(simple_package(), location, e);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(result.error().message, "Failed to move the new app into place");
  // Expected for both parameters, so a rename that was denied with EPERM is reported as EACCES
  // once the privileged install has been refused.
  EXPECT_EQ(result.error().os_error, EACCES);
  EXPECT_FALSE(touched);
  expect_old_bundle_untouched();
  expect_no_temp_dirs_left();
}

INSTANTIATE_TEST_SUITE_P(Errors, InstallPrivileged, ::testing::Values(EACCES, EPERM),
                         [](const auto& info) { return info.param == EACCES ? "EACCES" : "EPERM"; });

struct StripCase {
  std::string path;
  // Compared only when the path is accepted; in refused rows it is left empty and means nothing.
  std::optional<std::string> rest;  // nothing: only the top directory
  bool refused;
};

TEST(StripTopComponent, Table) {
  // Empty and "." parts are skipped: "top//a/./b/" loses `top` and gives "a/b". A ".." part is
  // refused wherever it stands, even in "top/a/../b", which would stay inside the bundle. Dots
  // within a longer name, as in "a..b" or "..c", are ordinary characters.
  const std::vector<StripCase> cases = {
      {"top", std::nullopt, false},        {"top/", std::nullopt, false},
      {"./top/", std::nullopt, false},     {"top/a", "a", false},
      {"./top/a/b", "a/b", false},         {"top//a/./b/", "a/b", false},
      {"top/a..b/..c", "a..b/..c", false}, {"top/a/../b", std::nullopt, true},
      {"../top", std::nullopt, true},      {"top/..", std::nullopt, true},
      {"/top/a", std::nullopt, true},      {"", std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto result = strip_top_component(c.path);
    if (c.refused) {
      EXPECT_FALSE(result.ok()) << c.path;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.path;
    EXPECT_EQ(*result, c.rest) << c.path;
  }
}

}  // namespace
}  // namespace tallowmere::updater

namespace tallowmere::updater {
namespace {

// With no temp folder named, a Linux install works beside the bundle, so its
// renames never cross into another file system (a tmpfs /tmp, for example).
TEST(InstallTempFolder, LinuxDefaultIsBesideTheBundle) {
  testing::ScratchDir scratch;
  auto location = scratch.path() / "apps" / "Tallowmere";
  std::filesystem::create_directories(location);
  testing::write_file(location / "tallowmere", "old program");
  // The temp folder is deliberately not set afterwards, since the default choice is what is being
  // tested.
  InstallEnvironment env = default_install_environment(platform::OsProfile::Linux);
  // Forces the fallback to renames, because the source paths recorded below come from the rename
  // hook.
  env.exchange = [](const std::filesystem::path&, const std::filesystem::path&) { return EXDEV; };
  std::vector<std::filesystem::path> renamed_from;
  env.rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    renamed_from.push_back(from);
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  auto result = install_package(
      testing::make_tar_gz({testing::dir("New/"), testing::file("New/tallowmere", "new program", 0755)}), location,
      env);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(testing::read_file(location / "tallowmere"), "new program");
  // The first rename takes the old bundle away and the second brings in the new one, so index 1 is
  // the unpacked tree. Its parent must be the bundle's own parent folder.
  ASSERT_EQ(renamed_from.size(), 2u);
  EXPECT_EQ(renamed_from[1].parent_path(), location.parent_path()) << "extraction directory beside the bundle";
  // Nothing is left beside the bundle but the bundle itself.
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(location.parent_path()))
    left.push_back(item.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Tallowmere"});
}

}  // namespace
}  // namespace tallowmere::updater

namespace tallowmere::updater {
namespace {

// A program named like the system's earlier in PATH never runs in its place:
// the install refreshes the bundle's time with /usr/bin/touch itself.
TEST(InstallPrograms, TheBundlesTimeIsRefreshedByTheSystemsTouchWhateverPathSays) {
  testing::ScratchDir scratch;
  const auto bin = scratch.path() / "bin";
  const auto bundle = scratch.path() / "Tallowmere";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(bundle);
  const auto impostor_ran = scratch.path() / "impostor-ran";
  // The impostor leaves a file behind when it runs, which is the only trace the test can look for.
  testing::write_file(bin / "touch", "#!/bin/sh\necho \"$@\" > " + impostor_ran.string() + "\n");
  std::filesystem::permissions(bin / "touch", std::filesystem::perms(0755));
  // A full day back, so that the refresh shows even on a file system with coarse timestamps. The
  // value is then read back, since the file system may have rounded it.
  std::filesystem::last_write_time(bundle, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  const auto before = std::filesystem::last_write_time(bundle);

  // The text is copied at once, because changing the variable may invalidate the pointer that
  // getenv returned.
  const char* old_path = std::getenv("PATH");
  const std::string kept = old_path ? old_path : "";
  ::setenv("PATH", (bin.string() + ":" + kept).c_str(), 1);
  // The scratch folder now comes first in PATH, so any lookup by name would find the impostor. The
  // call must have finished when it returns, as the time is read right after.
  default_install_environment(platform::OsProfile::Linux).touch(bundle);
  ::setenv("PATH", kept.c_str(), 1);

  EXPECT_FALSE(std::filesystem::exists(impostor_ran)) << "a program found through PATH ran";
  EXPECT_GT(std::filesystem::last_write_time(bundle), before);
}

}  // namespace
}  // namespace tallowmere::updater
