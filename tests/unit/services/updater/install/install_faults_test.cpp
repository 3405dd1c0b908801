// The update install under injected failures: the atomic folder exchange, or
// the renames it falls back to, failing at each step (a full or read-only disk,
// a device boundary) and packages whose gzip stream
// is cut short or damaged. In every case the installed bundle is either left
// exactly as it was, or (only for an undamaged package) replaced completely.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "services/updater/install/install.h"
#include "tests/support/package_builder.h"
#include "tests/support/scratch.h"

namespace tallowmere::reliability {
namespace {

namespace fs = std::filesystem;
using updater::install_package;
using updater::InstallEnvironment;
using updater::UpdateErrorKind;

using Tree = std::map<std::string, std::string>;

// Relative path -> kind and contents of everything below a folder.
Tree tree_of(const fs::path& root) {
  Tree out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(item.path(), root).string();
    out[rel] = item.is_directory() ? "<dir>" : read_all(item.path());
  }
  return out;
}

// Text that gzip cannot shrink much, so that the stream has many offsets.
std::string noise(std::size_t size, unsigned seed) {
  std::string out(size, ' ');
  for (auto& c : out) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>('!' + (seed >> 16) % 90);
  }
  return out;
}

const std::vector<std::pair<std::string, std::string>> kNewBundle = {
    {"Tallowmere/", ""},
    {"Tallowmere/tallowmere", noise(6000, 1)},
    {"Tallowmere/lib/", ""},
    {"Tallowmere/lib/engine.so", noise(9000, 2)},
    {"Tallowmere/share/notes.txt", "new notes\n"},
};

Tree expected_new_tree() {
  return {{"tallowmere", noise(6000, 1)},
          {"lib", "<dir>"},
          {"lib/engine.so", noise(9000, 2)},
          {"share", "<dir>"},
          {"share/notes.txt", "new notes\n"}};
}

// One installed bundle and an empty folder for the install's temporary folders.
struct Installed {
  Scratch scratch;
  fs::path location = scratch.path() / "apps" / "Tallowmere";
  fs::path temp = scratch.path() / "tmp";
  Tree old_tree;

  Installed() {
    write_all(location / "tallowmere", "old program");
    write_all(location / "lib" / "engine.so", "old engine");
    write_all(location / ".tallowmere-bundle", "");
    fs::create_directories(temp);
    old_tree = tree_of(location);
  }

  InstallEnvironment env() const {
    InstallEnvironment e;
    e.temp_parent = temp;
    e.touch = [](const fs::path&) {};
    e.privileged_install = [](const updater::PrivilegedInstallRequest&) -> Status {
      ADD_FAILURE() << "no privileged install expected";
      return fail("unexpected");
    };
    return e;
  }

  std::vector<fs::path> temp_entries() const {
    std::vector<fs::path> out;
    for (const auto& item : fs::directory_iterator(temp)) out.push_back(item.path());
    return out;
  }
};

struct RenameFault {
  const char* name;
  int first_failing_call;  // 1: moving the bundle aside, 2: moving the new one in, 3: putting the old one back
  int last_failing_call;
  int error;
  // What the atomic folder exchange gives: a "not supported here" errno makes
  // the install fall back to the renames; any other is a failure of its own.
  int exchange_error = EXDEV;
  friend void PrintTo(const RenameFault& f, std::ostream* os) { *os << f.name; }
};

class RenameFaults : public ::testing::TestWithParam<RenameFault> {};

TEST_P(RenameFaults, TheInstalledBundleSurvives) {
  const RenameFault fault = GetParam();
  Installed installed;
  int calls = 0;
  InstallEnvironment env = installed.env();
  env.rename = [&](const fs::path& from, const fs::path& to) {
    ++calls;
    if (calls >= fault.first_failing_call && calls <= fault.last_failing_call) return fault.error;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  env.exchange = [&](const fs::path&, const fs::path&) { return fault.exchange_error; };

  auto result = install_package(make_package(kNewBundle), installed.location, env);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(result.error().os_error, fault.exchange_error == EXDEV ? fault.error : fault.exchange_error);
  EXPECT_FALSE(result.error().message.empty());

  const bool put_back =
      !(fault.first_failing_call <= 3 && fault.last_failing_call >= 3 && fault.first_failing_call >= 2);
  if (put_back) {
    ASSERT_TRUE(fs::is_directory(installed.location));
    EXPECT_EQ(tree_of(installed.location), installed.old_tree);
    EXPECT_TRUE(installed.temp_entries().empty()) << "temporary folders left behind";
  } else {
    // Neither the new bundle nor the old one could be moved to the location:
    // the backup, the only copy left, is kept whole, and nothing else remains.
    EXPECT_FALSE(fs::exists(installed.location));
    auto left = installed.temp_entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(tree_of(left[0] / "current_app"), installed.old_tree);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, RenameFaults,
    ::testing::Values(RenameFault{"AsideDiskFull", 1, 1, ENOSPC}, RenameFault{"AsideReadOnly", 1, 1, EROFS},
                      RenameFault{"AsideOtherDevice", 1, 1, EXDEV}, RenameFault{"IntoPlaceDiskFull", 2, 2, ENOSPC},
                      RenameFault{"IntoPlaceIoError", 2, 2, EIO}, RenameFault{"IntoPlaceOtherDevice", 2, 2, EXDEV},
                      RenameFault{"IntoPlaceAndBackBothFail", 2, 3, EIO},
                      RenameFault{"EveryRenameFails", 1, 99, ENOSPC}, RenameFault{"ExchangeDiskFull", 0, 0, 0, ENOSPC},
                      RenameFault{"ExchangeIoError", 0, 0, 0, EIO}),
    [](const auto& info) { return std::string(info.param.name); });

// Offsets spread over the whole package: the gzip header, the deflate stream
// and the trailer (CRC and length) all get hit.
std::vector<std::size_t> offsets_over(std::size_t size) {
  std::vector<std::size_t> out = {0, 1, 2, 3, 4, 9, 10, 11, 12};
  for (std::size_t step = size / 23, at = 13; at < size; at += step ? step : 1) out.push_back(at);
  for (std::size_t back = 1; back <= 8 && back <= size; ++back) out.push_back(size - back);
  return out;
}

TEST(CorruptPackage, CutShortAtAnyOffsetIsRefusedAndChangesNothing) {
  const auto package = make_package(kNewBundle);
  ASSERT_GT(package.size(), 1000u);
  for (std::size_t cut : offsets_over(package.size())) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(package.size()));
    Installed installed;
    std::vector<std::uint8_t> truncated(package.begin(), package.begin() + static_cast<std::ptrdiff_t>(cut));
    auto result = install_package(truncated, installed.location, installed.env());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
    EXPECT_EQ(tree_of(installed.location), installed.old_tree);
    EXPECT_TRUE(installed.temp_entries().empty());
  }
}

TEST(CorruptPackage, ADamagedByteInstallsAllOrNothing) {
  const auto package = make_package(kNewBundle);
  for (std::size_t at : offsets_over(package.size())) {
    SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(package.size()));
    Installed installed;
    auto damaged = package;
    damaged[at] ^= 0x5a;
    auto result = install_package(damaged, installed.location, installed.env());
    if (result.ok()) {
      // Only bytes that carry no data (the gzip header's time and OS fields)
      // may be damaged without effect; then the bundle is the whole new one.
      EXPECT_EQ(tree_of(installed.location), expected_new_tree());
    } else {
      EXPECT_EQ(result.error().kind, UpdateErrorKind::IoFailure);
      EXPECT_EQ(tree_of(installed.location), installed.old_tree);
    }
    EXPECT_TRUE(installed.temp_entries().empty());
  }
}

}  // namespace
}  // namespace tallowmere::reliability
