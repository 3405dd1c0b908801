/*
 * Checks how find_install_location turns an executable's path into the folder an update replaces,
 * and what the profile functions report for each platform. The macOS table works on made-up paths,
 * so its answers come from the path's text. The Linux cases build real folders, because there a
 * marker file on disk decides. Refusals under both rules go through one helper that fixes the
 * error kind and the message.
 */
#include "services/updater/install/install_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/update_profile.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using platform::OsProfile;

constexpr const char* kNoLocation = "Failed to determine updater package extract path.";

// A failed ASSERT leaves only this helper and the calling test runs on, so result.error() is never
// read from a result that holds a location.
void expect_no_location(const UpdateResult<fs::path>& result, const std::string& executable) {
  ASSERT_FALSE(result.ok()) << executable << " gave " << result.value();
  EXPECT_EQ(result.error().kind, UpdateErrorKind::NoInstallLocation);
  EXPECT_EQ(result.error().message, kNoLocation);
}

TEST(InstallLocationMacos, Table) {
  // No value means a refusal. The first path is cut where "/Contents/MacOS" begins, which leaves
  // "/Applications/Tallowmere.app". The same text without its leading slash does not match, and a
  // relative path has no usable folder either.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/Applications/Tallowmere.app/Contents/MacOS/Tallowmere", "/Applications/Tallowmere.app"},
      {"/Users/me/Apps/T x.app/Contents/MacOS/bin", "/Users/me/Apps/T x.app"},
      {"/opt/tallowmere/tallowmere", "/opt/tallowmere"},  // not inside a bundle: its own directory
      {"/Contents/MacOS/Tallowmere", "/"},
      {"/x/Contents/MacOSX/tool", "/x"},  // the rule looks for the text, as on macOS
      {"Contents/MacOS/Tallowmere", std::nullopt},
      {"Tallowmere", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [executable, expected] : cases) {
    auto result = find_install_location(executable, OsProfile::MacOS);
    if (!expected) {
      expect_no_location(result, executable);
      continue;
    }
    ASSERT_TRUE(result.ok()) << executable;
    EXPECT_EQ(result.value(), fs::path(*expected)) << executable;
  }
}

TEST(InstallLocationLinux, OnlyAMarkedBundleFolderIsAnInstallLocation) {
  testing::ScratchDir scratch;
  const fs::path bundle = scratch.path() / "Tallowmere";
  const fs::path plain = scratch.path() / "bin";
  const fs::path marker_is_dir = scratch.path() / "odd";
  fs::create_directories(bundle);
  fs::create_directories(plain);
  // A folder that bears the marker's name must not count as the marker; only the file written
  // below does.
  fs::create_directories(marker_is_dir / ".tallowmere-bundle");
  testing::write_file(bundle / ".tallowmere-bundle", "");

  auto found = find_install_location(bundle / "tallowmere", OsProfile::Linux);
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(found.value(), bundle);

  expect_no_location(find_install_location(plain / "tallowmere", OsProfile::Linux), "unmarked folder");
  expect_no_location(find_install_location(marker_is_dir / "tallowmere", OsProfile::Linux), "marker folder");
  expect_no_location(find_install_location("/usr/bin/tallowmere", OsProfile::Linux), "/usr/bin");
  expect_no_location(find_install_location("tallowmere", OsProfile::Linux), "bare name");
  // A bundle layout of the other platform means nothing here.
  expect_no_location(find_install_location(bundle / "Contents" / "MacOS" / "tallowmere", OsProfile::Linux),
                     "macOS layout");
}

TEST(OsProfile, PlatformKeysAndNames) {
  using platform::update_platform_keys;
  // The vectors compare in order, so the "-app" key has to come before the plain one.
  EXPECT_EQ(update_platform_keys(OsProfile::MacOS), (std::vector<std::string>{"darwin-x86_64-app", "darwin-x86_64"}));
  EXPECT_EQ(update_platform_keys(OsProfile::Linux), (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
  EXPECT_EQ(platform::update_os_name(OsProfile::MacOS), "darwin");
  EXPECT_EQ(platform::update_os_name(OsProfile::Linux), "linux");
  EXPECT_EQ(platform::update_bundle_kind(OsProfile::Linux), "app");
  EXPECT_EQ(platform::host_profile(), OsProfile::Linux);
}

}  // namespace
}  // namespace tallowmere::updater
