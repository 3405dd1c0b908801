#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/updater/install/install_privileged.h"
#include "tests/support/test_process.h"

namespace tallowmere::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::write_file;

struct ScriptCase {
  const char* name;
  std::string location;
  std::string extracted;
  std::string script;
  friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class MacosScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(MacosScript, QuotesForTheShellThenEscapesForAppleScript) {
  const auto& c = GetParam();
  EXPECT_EQ(macos_privileged_move_script(c.location, c.extracted), c.script);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MacosScript,
    ::testing::Values(
        ScriptCase{"Plain", "/Applications/Tallowmere.app", "/tmp/tallowmere-update-a1B2c3",
                   "do shell script \"rm -rf '/Applications/Tallowmere.app' && mv -f '/tmp/tallowmere-update-a1B2c3' "
                   "'/Applications/Tallowmere.app'\" with administrator privileges"},
        ScriptCase{"SingleQuoteAndSpace", "/Apps/Bob's App.app", "/t/x",
                   "do shell script \"rm -rf '/Apps/Bob'\\\\''s App.app' && mv -f '/t/x' "
                   "'/Apps/Bob'\\\\''s App.app'\" with administrator privileges"},
        ScriptCase{"DoubleQuoteBackslashDollar", "/A/x\"y\\z$HOME.app", "/t/$(id)",
                   "do shell script \"rm -rf '/A/x\\\"y\\\\z$HOME.app' && mv -f '/t/$(id)' "
                   "'/A/x\\\"y\\\\z$HOME.app'\" with administrator privileges"}),
    [](const auto& info) { return info.param.name; });

// Reads the string literal of `do shell script "…" with administrator
// privileges` the way AppleScript does: \" and \\ are the only escapes used.
std::string applescript_command(const std::string& script) {
  const std::string head = "do shell script \"";
  const std::string tail = "\" with administrator privileges";
  EXPECT_EQ(script.rfind(head, 0), 0u) << script;
  EXPECT_GE(script.size(), head.size() + tail.size());
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail) << script;
  std::string body = script.substr(head.size(), script.size() - head.size() - tail.size());
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '"') ADD_FAILURE() << "unescaped quote ends the AppleScript string early: " << script;
    if (body[i] == '\\') {
      ++i;
      EXPECT_TRUE(i < body.size() && (body[i] == '\\' || body[i] == '"')) << script;
    }
    if (i < body.size()) out += body[i];
  }
  return out;
}

// Both privileged moves, run for real (without the elevation step) on paths
// made of the characters a shell would otherwise interpret.
class PrivilegedMoveRun : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fs::create_directories(location);
    fs::create_directories(extracted);
    write_file(location / "old", "old");
    write_file(extracted / "new", "new");
    write_file(sentinel, "keep");
  }

  std::vector<std::string> command() const {
    if (GetParam()) return {"/bin/sh", "-c", applescript_command(macos_privileged_move_script(location, extracted))};
    auto argv = linux_privileged_move_argv(location, extracted);
    EXPECT_EQ(argv.at(0), "pkexec");
    return {argv.begin() + 1, argv.end()};  // the elevation itself needs a person to answer it
  }

  testing::ScratchDir scratch;
  fs::path location = scratch.path() / "it's \"my\" $HOME \\ `id` ;rm -rf keep; .app";
  fs::path extracted = scratch.path() / "-new $(touch pwned) 'dir'\nline2";
  fs::path sentinel = scratch.path() / "keep";
};

TEST_P(PrivilegedMoveRun, ReplacesTheBundleTakingEveryCharacterLiterally) {
  std::string output;
  ASSERT_EQ(run_program(command(), &output), 0) << output;
  EXPECT_EQ(read_file(location / "new"), "new");
  EXPECT_FALSE(fs::exists(location / "old"));
  EXPECT_FALSE(fs::exists(extracted));
  EXPECT_FALSE(fs::exists(scratch.path() / "pwned"));
  EXPECT_EQ(read_file(sentinel), "keep");
}

INSTANTIATE_TEST_SUITE_P(Profiles, PrivilegedMoveRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MacosScript" : "LinuxArgv"; });

TEST(LinuxPrivilegedMove, PathsArePositionalArgumentsOnly) {
  const std::string location = "/opt/Tallo'w\"mere";
  const std::string extracted = "/tmp/x $(y)";
  auto argv = linux_privileged_move_argv(location, extracted);
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(argv[0], "pkexec");
  EXPECT_EQ(argv[1], "/bin/sh");
  EXPECT_EQ(argv[2], "-c");
  EXPECT_EQ(argv[3].find(location), std::string::npos);
  EXPECT_EQ(argv[3].find(extracted), std::string::npos);
  EXPECT_EQ(argv[5], location);
  EXPECT_EQ(argv[6], extracted);
}

}  // namespace
}  // namespace tallowmere::updater
