// The install helper's work on a real bundle: a signed package goes in whole,
// root's (here: the test user's) and with no shared write bits; every refusal
// and every failure before the exchange leaves the installed bundle as it was;
// a helper killed after any step leaves a complete bundle, and the next one
// clears what it left.
#include "services/updater/install/install_as_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/updater/download/verify.h"
#include "services/updater/install/install_tree.h"
#include "tests/support/archive_builder.h"
#include "tests/support/minisign_builder.h"
#include "tests/support/test_process.h"
#include "tests/support/tree_snapshot.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using testing::dir;
using testing::file;
using testing::make_tar_gz;
using testing::read_file;
using testing::TarEntry;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The new release: a complete bundle whose archive asks for write bits that
// the install must take away.
std::vector<TarEntry> new_bundle() {
  return {dir("Tallowmere/", 0777),
          file("Tallowmere/tallowmere", "new program", 04777),
          file("Tallowmere/.tallowmere-bundle", "version=0.2.0\n"),
          dir("Tallowmere/lib", 0775),
          file("Tallowmere/lib/engine.so", "new engine", 0666),
          testing::symlink("Tallowmere/lib/current", "engine.so")};
}

class InstallAsRoot : public ::testing::Test {
 public:
  void SetUp() override {
    fs::permissions(scratch.path(), fs::perms(0755));
    fs::create_directories(location / "lib");
    fs::permissions(apps, fs::perms(0755));
    write_file(location / "tallowmere", "old program");
    fs::permissions(location / "tallowmere", fs::perms(0755));
    write_file(location / "lib" / "engine.so", "old engine");
    write_file(location / ".tallowmere-bundle", "");
    fs::create_directories(downloads);
    old_bundle = testing::tree_snapshot(location);
  }

  // The package file with the signature `signer` makes of `signed_bytes`
  // (the package itself unless told otherwise).
  HelperArguments publish(const std::vector<std::uint8_t>& package, const testing::MinisignKey& signer,
                          const std::vector<std::uint8_t>* signed_bytes = nullptr) {
    const auto& what = signed_bytes ? *signed_bytes : package;
    write_file(downloads / "package", std::string(package.begin(), package.end()));
    HelperArguments args;
    args.package = downloads / "package";
    args.signature = testing::b64(testing::sign(signer, what, true).text());
    args.expected_version = "0.2.0";
    args.program = "tallowmere";
    return args;
  }

  RootInstallEnvironment env() {
    RootInstallEnvironment e;
    e.owner = ::geteuid();
    e.group = ::getegid();
    e.verify = [key = key.public_b64()](const PackageSource& package, std::string_view signature) {
      return verify_package(package, signature, key);
    };
    e.step_done = [this](RootStep step) { steps.push_back(std::string(root_step_name(step))); };
    e.running_version = "0.1.3";
    return e;
  }

  void expect_old_bundle_untouched() const {
    ASSERT_TRUE(fs::is_directory(location));
    EXPECT_EQ(testing::tree_snapshot(location), old_bundle);
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Tallowmere"}) << "no staging folder is left";
  }

  testing::ScratchDir scratch;
  fs::path apps = scratch.path() / "apps";
  fs::path location = apps / "Tallowmere";
  fs::path downloads = scratch.path() / "downloads";
  testing::MinisignKey key = testing::MinisignKey::generate();
  std::map<std::string, std::string> old_bundle;
  std::vector<std::string> steps;
};

TEST_F(InstallAsRoot, InstallsTheSignedPackageOwnedByItsOwnerWithNoSharedWriteBits) {
  auto result = install_as_root(location, publish(make_tar_gz(new_bundle()), key), env());
  ASSERT_TRUE(result.ok()) << result.error().message;

  EXPECT_EQ(read_file(location / "tallowmere"), "new program");
  EXPECT_EQ(read_file(location / "lib" / "engine.so"), "new engine");
  EXPECT_EQ(fs::read_symlink(location / "lib" / "current"), "engine.so");
  for (const fs::path& path : {location, location / "tallowmere", location / "lib", location / "lib" / "engine.so",
                               location / "lib" / "current", location / ".tallowmere-bundle"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, ::geteuid()) << path;
    EXPECT_EQ(st.st_gid, ::getegid()) << path;
    if (S_ISLNK(st.st_mode)) continue;
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID), 0u) << path;
  }
  struct stat program {};
  ASSERT_EQ(::stat((location / "tallowmere").c_str(), &program), 0);
  EXPECT_EQ(program.st_mode & 07777, 0755u);
  EXPECT_EQ(names_in(apps), std::vector<std::string>{"Tallowmere"}) << "the staging folder and the old bundle are gone";
  EXPECT_EQ(steps, (std::vector<std::string>{"staged", "verified", "unpacked", "owned", "checked", "flushed", "swapped",
                                             "old-discarded"}));
}

// The flush of the new tree comes before the exchange, the flush of the folder
// holding the bundle after it.
TEST_F(InstallAsRoot, FlushesTheNewTreeBeforeTheExchangeAndTheFolderAfterIt) {
  std::vector<std::string> calls;
  auto e = env();
  e.flush_tree = [&](const fs::path& tree) -> Status {
    calls.push_back("flush tree " + read_file(tree / "tallowmere"));
    return flush_file_system(tree);
  };
  e.exchange = [&](const fs::path& a, const fs::path& b) {
    calls.push_back("exchange");
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  };
  e.flush_folder = [&](const fs::path& folder) -> Status {
    calls.push_back("flush folder " + folder.string());
    return flush_folder(folder);
  };
  auto result = install_as_root(location, publish(make_tar_gz(new_bundle()), key), e);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(calls, (std::vector<std::string>{"flush tree new program", "exchange", "flush folder " + apps.string()}));
}

struct Refusal {
  const char* name;
  // Arranges the case; gives the helper's arguments.
  std::function<HelperArguments(InstallAsRoot& t, RootInstallEnvironment& e)> arrange;
  UpdateErrorKind kind;
  std::string message_part;
  friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
};

class InstallAsRootRefusals : public InstallAsRoot, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InstallAsRootRefusals, LeaveTheInstalledBundleAsItWas) {
  const Refusal& r = GetParam();
  auto e = env();
  HelperArguments args = r.arrange(*this, e);
  bool exchanged = false;
  if (!e.exchange) {
    e.exchange = [&](const fs::path& a, const fs::path& b) {
      exchanged = true;
      return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
    };
  }
  auto result = install_as_root(location, args, e);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, r.kind);
  EXPECT_NE(result.error().message.find(r.message_part), std::string::npos) << result.error().message;
  EXPECT_FALSE(exchanged);
  expect_old_bundle_untouched();
  EXPECT_FALSE(fs::exists(scratch.path() / "escape")) << "nothing is written outside the staging folder";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallAsRootRefusals,
    ::testing::Values(Refusal{"SignedWithAnotherKey",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                return t.publish(make_tar_gz(new_bundle()), testing::MinisignKey::generate());
                              },
                              UpdateErrorKind::SignatureRejected, ""},
                      Refusal{"TamperedPackage",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto signed_bytes = make_tar_gz(new_bundle());
                                auto tampered = make_tar_gz([] {
                                  auto entries = new_bundle();
                                  entries[1].data = "evil program";
                                  return entries;
                                }());
                                return t.publish(tampered, t.key, &signed_bytes);
                              },
                              UpdateErrorKind::SignatureRejected, ""},
                      Refusal{"HostileArchive",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto entries = new_bundle();
                                entries.push_back(file("Tallowmere/../../../escape", "outside"));
                                return t.publish(make_tar_gz(entries), t.key);
                              },
                              UpdateErrorKind::IoFailure, "path component `..`"},
                      Refusal{"LinkOutOfTheBundle",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto entries = new_bundle();
                                entries.push_back(testing::symlink("Tallowmere/out", "../../.."));
                                entries.push_back(file("Tallowmere/out/escape", "outside"));
                                return t.publish(make_tar_gz(entries), t.key);
                              },
                              UpdateErrorKind::IoFailure, "failed to unpack"},
                      Refusal{"IncompleteBundle",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto entries = new_bundle();
                                entries.erase(entries.begin() + 2);  // the marker
                                return t.publish(make_tar_gz(entries), t.key);
                              },
                              UpdateErrorKind::IoFailure, "the new bundle has no bundle marker"},
                      // The caller names the version: an old signed release
                      // offered as the version it really is gets past the
                      // name check, and the installed bundle's own version
                      // stops it.
                      Refusal{"OldReleaseOfferedAsItself",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto entries = new_bundle();
                                entries[2].data = "version=0.1.0\n";
                                auto args = t.publish(make_tar_gz(entries), t.key);
                                args.expected_version = "0.1.0";
                                return args;
                              },
                              UpdateErrorKind::IoFailure,
                              "the new bundle's version 0.1.0 is not newer than the running 0.1.3"},
                      Refusal{"OldReleaseOfferedAsNew",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto entries = new_bundle();
                                entries[2].data = "version=0.1.0\n";
                                return t.publish(make_tar_gz(entries), t.key);
                              },
                              UpdateErrorKind::IoFailure, "the new bundle is version 0.1.0, not the offered 0.2.0"},
                      Refusal{"MarkerWithoutVersion",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto entries = new_bundle();
                                entries[2].data = "";
                                return t.publish(make_tar_gz(entries), t.key);
                              },
                              UpdateErrorKind::IoFailure, "the new bundle records no version"},
                      Refusal{"PackageIsALink",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto args = t.publish(make_tar_gz(new_bundle()), t.key);
                                fs::rename(args.package, t.downloads / "real");
                                fs::create_symlink(t.downloads / "real", args.package);
                                return args;
                              },
                              UpdateErrorKind::IoFailure, "cannot open the package"},
                      Refusal{"PackageIsAFifo",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                auto args = t.publish(make_tar_gz(new_bundle()), t.key);
                                fs::remove(args.package);
                                EXPECT_EQ(::mkfifo(args.package.c_str(), 0600), 0);
                                return args;
                              },
                              UpdateErrorKind::IoFailure, "is not a regular file"},
                      Refusal{"PackageTooLarge",
                              [](InstallAsRoot& t, RootInstallEnvironment& e) {
                                e.max_package_bytes = 100;
                                return t.publish(make_tar_gz(new_bundle()), t.key);
                              },
                              UpdateErrorKind::IoFailure, "the package is larger than 100 bytes"},
                      Refusal{"BundleFolderWritableByOthers",
                              [](InstallAsRoot& t, RootInstallEnvironment&) {
                                fs::permissions(t.apps, fs::perms(0777));
                                return t.publish(make_tar_gz(new_bundle()), t.key);
                              },
                              UpdateErrorKind::IoFailure, "can be changed by users other than its owner"},
                      Refusal{"FlushFails",
                              [](InstallAsRoot& t, RootInstallEnvironment& e) {
                                e.flush_tree = [](const fs::path&) -> Status { return fail("Input/output error"); };
                                return t.publish(make_tar_gz(new_bundle()), t.key);
                              },
                              UpdateErrorKind::IoFailure,
                              "cannot write the new bundle to the disk: Input/output error"},
                      Refusal{"ExchangeFails",
                              [](InstallAsRoot& t, RootInstallEnvironment& e) {
                                e.exchange = [](const fs::path&, const fs::path&) { return EIO; };
                                return t.publish(make_tar_gz(new_bundle()), t.key);
                              },
                              UpdateErrorKind::IoFailure, "cannot swap in the new bundle"}),
    [](const auto& info) { return info.param.name; });

// The helper is killed right after each step: the location holds the old
// bundle up to the exchange and the new one from then on, complete either way;
// the next run removes what the killed one left and installs.
TEST_F(InstallAsRoot, KilledAfterAnyStepLeavesACompleteBundleAndTheNextRunClearsUp) {
  const auto package = make_tar_gz(new_bundle());
  for (RootStep kill_at : {RootStep::Staged, RootStep::Verified, RootStep::Unpacked, RootStep::Owned, RootStep::Checked,
                           RootStep::Flushed, RootStep::Swapped, RootStep::OldDiscarded}) {
    SCOPED_TRACE(std::string(root_step_name(kill_at)));
    fs::remove_all(apps);
    SetUp();
    const HelperArguments args = publish(package, key);
    auto e = env();
    e.step_done = [kill_at](RootStep step) {
      if (step == kill_at) ::_exit(7);
    };
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static_cast<void>(install_as_root(location, args, e));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the step was reached";

    const bool swapped = kill_at == RootStep::Swapped || kill_at == RootStep::OldDiscarded;
    EXPECT_TRUE(fs::is_regular_file(location / ".tallowmere-bundle"));
    EXPECT_EQ(read_file(location / "tallowmere"), swapped ? "new program" : "old program");
    EXPECT_EQ(read_file(location / "lib" / "engine.so"), swapped ? "new engine" : "old engine");
    EXPECT_EQ(names_in(apps).size(), 2u) << "the killed helper's staging folder is left";

    auto again = install_as_root(location, args, env());
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(read_file(location / "tallowmere"), "new program");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Tallowmere"});
  }
}

TEST_F(InstallAsRoot, TheSweepLeavesAStagingFolderWhoseHelperIsAtWork) {
  const fs::path busy = apps / "tallowmere-staging-busy00";
  const fs::path dead = apps / "tallowmere-staging-dead00";
  const fs::path unlocked = apps / "tallowmere-staging-nolock";
  const fs::path not_a_folder = apps / "tallowmere-staging-link00";
  for (const auto& folder : {busy, dead, unlocked}) fs::create_directories(folder / "bundle");
  write_file(busy / ".lock", "");
  write_file(dead / ".lock", "");
  fs::create_directory_symlink(downloads, not_a_folder);
  write_file(downloads / "keep", "kept");
  int held = ::open((busy / ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // a helper at work (another open file: a lock of its own)

  auto removed = remove_stale_staging(apps, ::geteuid());
  ::close(held);

  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<fs::path>{dead, unlocked}));
  EXPECT_TRUE(fs::exists(busy / "bundle"));
  EXPECT_TRUE(fs::is_symlink(not_a_folder));
  EXPECT_EQ(read_file(downloads / "keep"), "kept");
}

TEST(HelperArguments, Table) {
  const std::string usage =
      "usage: tallowmere-install-helper --package FILE --signature BASE64 --expect-version VERSION --program PATH";
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  };
  const std::vector<std::string> good = {"--package",        "/tmp/p", "--signature", "c2ln",
                                         "--expect-version", "0.2.0",  "--program",   "tallowmere"};
  auto with = [&](std::size_t index, std::string value) {
    auto args = good;
    args[index] = std::move(value);
    return args;
  };
  const std::vector<Case> cases = {
      {good, ""},
      {{"--program", "bin/tallowmere", "--expect-version", "1.0.0-rc.1", "--signature", "c2ln", "--package", "/p"}, ""},
      {{}, usage},
      {{good.begin(), good.end() - 2}, usage},  // --program missing
      {{good.begin(), good.end() - 1}, usage},  // --program without its value
      {with(6, "--unknown"), usage},            // an option of another kind
      {[&] {
         auto a = good;
         a.insert(a.end(), {"--package", "/q"});
         return a;
       }(),
       usage},  // twice
      {with(1, "relative/package"), "--package must be an absolute path"},
      {with(3, ""), "--signature is empty or too long"},
      {with(3, std::string(64 * 1024 + 1, 'A')), "--signature is empty or too long"},
      {with(5, "v0.2.0"), "--expect-version is not a version: "},
      {with(7, "/opt/Tallowmere/tallowmere"), "--program must be a relative path inside the bundle"},
      {with(7, "../tallowmere"), "--program must be a relative path inside the bundle"},
      {with(7, ""), "--program must be a relative path inside the bundle"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_helper_arguments(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.ok()) << shown << ": " << (parsed.ok() ? "" : parsed.error().message);
      continue;
    }
    ASSERT_FALSE(parsed.ok()) << shown;
    EXPECT_EQ(parsed.error().message.rfind(c.error, 0), 0u) << shown << ": " << parsed.error().message;
  }
  auto parsed = parse_helper_arguments(good);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->package, "/tmp/p");
  EXPECT_EQ(parsed->signature, "c2ln");
  EXPECT_EQ(parsed->expected_version, "0.2.0");
  EXPECT_EQ(parsed->program, "tallowmere");
}

TEST(FolderChain, OnlyFoldersNoOtherUserCanChangeAreTrusted) {
  constexpr uid_t kUser = 1000;
  struct Case {
    const char* name;
    std::vector<FolderFacts> chain;  // the bundle first
    std::string error;               // empty: trusted
  };
  const std::vector<Case> cases = {
      {"root's all the way",
       {{"/opt/T", 0, S_IFDIR | 0755}, {"/opt", 0, S_IFDIR | 0755}, {"/", 0, S_IFDIR | 0755}},
       ""},
      {"a sticky folder above",
       {{"/tmp/a/T", 0, S_IFDIR | 0755},
        {"/tmp/a", 0, S_IFDIR | 0755},
        {"/tmp", 0, S_IFDIR | 01777},
        {"/", 0, S_IFDIR | 0755}},
       ""},
      {"the trusted user's folder", {{"/opt/T", kUser, S_IFDIR | 0755}, {"/", 0, S_IFDIR | 0755}}, ""},
      {"a bundle of another user",
       {{"/opt/T", 1234, S_IFDIR | 0755}, {"/", 0, S_IFDIR | 0755}},
       "`/opt/T` belongs to another user (uid 1234)"},
      {"a folder above of another user",
       {{"/home/u/T", 0, S_IFDIR | 0755}, {"/home/u", 1234, S_IFDIR | 0700}, {"/", 0, S_IFDIR | 0755}},
       "`/home/u` belongs to another user (uid 1234)"},
      {"a group-writable bundle",
       {{"/opt/T", 0, S_IFDIR | 0775}, {"/", 0, S_IFDIR | 0755}},
       "`/opt/T` can be changed by users other than its owner"},
      {"a sticky world-writable bundle",
       {{"/opt/T", 0, S_IFDIR | 01777}, {"/", 0, S_IFDIR | 0755}},
       "`/opt/T` can be changed by users other than its owner"},
      {"a world-writable folder above",
       {{"/srv/apps/T", 0, S_IFDIR | 0755}, {"/srv/apps", 0, S_IFDIR | 0777}, {"/", 0, S_IFDIR | 0755}},
       "`/srv/apps` can be changed by users other than its owner"},
  };
  for (const auto& c : cases) {
    auto judged = judge_folder_chain(c.chain, kUser);
    if (c.error.empty()) {
      EXPECT_TRUE(judged.ok()) << c.name << ": " << (judged.ok() ? "" : judged.error().message);
    } else {
      ASSERT_FALSE(judged.ok()) << c.name;
      EXPECT_EQ(judged.error().message, c.error) << c.name;
    }
  }
}

TEST(FolderChain, ReadsEachFolderUpToTheRootAndRefusesALinkOnTheWay) {
  testing::ScratchDir scratch;
  fs::create_directories(scratch.path() / "real" / "T");
  fs::create_directory_symlink(scratch.path() / "real", scratch.path() / "link");

  auto chain = folder_chain(scratch.path() / "real" / "T");
  ASSERT_TRUE(chain.ok()) << chain.error().message;
  ASSERT_GE(chain->size(), 3u);
  EXPECT_EQ(chain->front().path, scratch.path() / "real" / "T");
  EXPECT_EQ((*chain)[1].path, scratch.path() / "real");
  EXPECT_EQ(chain->back().path, "/");
  EXPECT_TRUE(S_ISDIR(chain->front().mode));

  auto through_link = folder_chain(scratch.path() / "link" / "T");
  ASSERT_FALSE(through_link.ok());
  EXPECT_EQ(through_link.error().message, "`" + (scratch.path() / "link").string() + "` is a symbolic link");
  EXPECT_FALSE(folder_chain("relative/T").ok());
}

}  // namespace
}  // namespace tallowmere::updater
