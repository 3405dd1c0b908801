// The release tool's output read back by the updater itself: the feed
// document maps, the signature verifies against the public key, and the
// package installs in place of a bundle.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/base64.h"
#include "services/updater/download/verify.h"
#include "services/updater/feed/feed_document.h"
#include "services/updater/feed/feed_json.h"
#include "services/updater/install/install.h"

extern char** environ;

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;

// Runs a program with an argument vector and waits for it; its exit status, or -1.
int run(std::vector<std::string> argv) {
  // The pointers refer to the strings in argv, which must stay unchanged until the spawn call
  // returns. The list has to end with a null pointer.
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  // A name without a slash, such as "minisign", is looked up on PATH. The child gets this
  // process's environment.
  if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
  int status = 0;
  // A child ended by a signal has no exit status, so it also gives -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file that cannot be opened reads as an empty string, so a missing file shows up in the
// caller's next check.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent directories and replaces existing content. The temporary stream closes at
// the end of the statement, so the text is written out before a child process reads the file.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ReleaseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests do not share files; clearing it first removes
    // what an interrupted run left behind.
    root_ = fs::path(::testing::TempDir()) /
            ("release-tool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Makes a new key pair for the test. -W leaves the secret key without a password, so neither
    // this step nor the signing stops at a prompt.
    ASSERT_EQ(
        run({"minisign", "-G", "-W", "-p", (root_ / "update.pub").string(), "-s", (root_ / "update.key").string()}), 0);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Returns the script's exit status, 0 for success. Results go to "out" under the test's
  // directory, and the base URL is the prefix expected in the feed's download address.
  int make_release(const fs::path& bundle, const std::string& version, const std::string& notes) {
    return run({TM_SOURCE_DIR "/scripts/make-release", "--bundle", bundle.string(), "--version", version, "--notes",
                notes, "--secret-key", (root_ / "update.key").string(), "--base-url",
                "https://tallowmere.test/downloads", "--out", (root_ / "out").string()});
  }

  fs::path root_;
};

TEST_F(ReleaseTool, ItsReleaseMapsVerifiesAndInstalls) {
  auto bundle = root_ / "src" / "Tallowmere";
  write_file(bundle / ".tallowmere-bundle", "# a bundle\nversion=0.2.0\n");
  write_file(bundle / "tallowmere", "new program");
  write_file(bundle / "share" / "readme.txt", "new data");
  // A file written through a stream is not executable, so the mode is set here; the last check of
  // this test confirms that it survives packing and installing.
  fs::permissions(bundle / "tallowmere", fs::perms(0755));
  ASSERT_EQ(make_release(bundle, "0.2.0", "  Fixes\n"), 0);

  auto feed = parse_json_document(read_file(root_ / "out" / "latest.json"));
  ASSERT_TRUE(feed.ok()) << feed.error().message;
  auto release = map_release(*feed);
  ASSERT_TRUE(release.ok()) << release.error().message;
  EXPECT_EQ(release->version.to_string(), "0.2.0");
  // The notes keep their leading spaces and final newline, so they reach the feed untrimmed.
  EXPECT_EQ(release->notes, "  Fixes\n");
  EXPECT_TRUE(release->pub_date.has_value());
  auto entry = select_platform_entry(*release, {"linux-x86_64-app", "linux-x86_64"});
  ASSERT_TRUE(entry.ok()) << entry.error().message;
  EXPECT_EQ(entry->url, "https://tallowmere.test/downloads/Tallowmere_0.2.0_x86_64.tar.gz");

  auto package_text = read_file(root_ / "out" / "Tallowmere_0.2.0_x86_64.tar.gz");
  std::vector<std::uint8_t> package(package_text.begin(), package_text.end());
  // The key file is passed as base64 of its whole text, comment line included, not as the bare key
  // line inside it.
  auto verified = verify_package(package, entry->signature, base64::encode(read_file(root_ / "update.pub")));
  ASSERT_TRUE(verified.ok()) << verified.error().message;

  // An installed bundle under another name is replaced under its own name.
  auto installed = root_ / "opt" / "tallowmere-desktop";
  write_file(installed / ".tallowmere-bundle", "");
  write_file(installed / "tallowmere", "old program");
  // Exists only in the old bundle, so its absence afterwards shows that the directory was replaced
  // and not merged.
  write_file(installed / "stale.txt", "old only");
  auto env = default_install_environment();
  // Keeps the temporary files under the test's directory, which TearDown() removes.
  env.temp_parent = root_;
  // The offered version equals the one recorded in the package's marker and is newer than the
  // running one.
  env.offered_version = "0.2.0";
  env.running_version = "0.1.3";
  auto install = install_package(package, installed, env);
  ASSERT_TRUE(install.ok()) << install.error().message;
  EXPECT_EQ(read_file(installed / "tallowmere"), "new program");
  EXPECT_EQ(read_file(installed / "share" / "readme.txt"), "new data");
  EXPECT_TRUE(fs::exists(installed / ".tallowmere-bundle"));
  EXPECT_FALSE(fs::exists(installed / "stale.txt"));
  EXPECT_EQ(fs::status(installed / "tallowmere").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(ReleaseTool, RefusesABundleWithoutMarkerOrAVersionThatIsNotSemver) {
  auto unmarked = root_ / "src" / "Unmarked";
  write_file(unmarked / "tallowmere", "x");
  EXPECT_NE(make_release(unmarked, "0.2.0", "n"), 0);

  auto bundle = root_ / "src" / "Tallowmere";
  // This marker is valid and records 0.2.0, which leaves the version argument as the reason for
  // refusal: "0.2" has no patch number and "v0.2.0" has a prefix.
  write_file(bundle / ".tallowmere-bundle", "version=0.2.0\n");
  EXPECT_NE(make_release(bundle, "0.2", "n"), 0);
  EXPECT_NE(make_release(bundle, "v0.2.0", "n"), 0);
  // One check covers the three refused runs, since they share the output directory.
  EXPECT_FALSE(fs::exists(root_ / "out" / "latest.json"));
}

// The feed's version is unsigned: a release is made only when the marker in
// the signed package records the same version.
TEST_F(ReleaseTool, RefusesAMarkerThatDoesNotRecordTheReleasedVersion) {
  auto bundle = root_ / "src" / "Tallowmere";
  write_file(bundle / "tallowmere", "x");
  // The markers are empty, without a version, with another version, and with the right version
  // twice. The last is refused although both lines match, so the version must be recorded exactly
  // once.
  for (const char* marker : {"", "# no version\n", "version=0.1.9\n", "version=0.2.0\nversion=0.2.0\n"}) {
    write_file(bundle / ".tallowmere-bundle", marker);
    EXPECT_NE(make_release(bundle, "0.2.0", "n"), 0) << marker;
    EXPECT_FALSE(fs::exists(root_ / "out" / "latest.json")) << marker;
  }
}

}  // namespace
}  // namespace tallowmere::updater
