/*
 * Checks how the privileged install step turns paths into commands, and which helper may be run
 * with raised rights. On macOS the command is text, so paths go through two layers of quoting: the
 * table compares the exact text, and PrivilegedMoveRun undoes the AppleScript layer and gives the
 * rest to a real /bin/sh. On Linux the command is an argument vector, so values are expected
 * unchanged. The helper check gets a bundle built afresh for each case and runs as an unprivileged
 * user, with the verdict coming back as a return code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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
  // googletest finds this function by argument-dependent lookup and prints the case's name in a
  // failure in place of the struct's contents.
  friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class MacosScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(MacosScript, QuotesForTheShellThenEscapesForAppleScript) {
  const auto& c = GetParam();
  EXPECT_EQ(macos_privileged_move_script(c.location, c.extracted), c.script);
}

// In SingleQuoteAndSpace, Bob's becomes Bob'\''s for the shell: close the quotes, an escaped
// quote, open them again. AppleScript needs that backslash doubled, giving Bob'\\''s, which the
// C++ literal spells with four backslashes. In the last case $HOME and $(id) stay as they are,
// since single quotes keep the shell from expanding them, while the double quote and the backslash
// each gain one backslash for AppleScript.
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
      // Steps onto the escaped character, so that x\"y yields x"y and the check for a bare quote
      // never sees it. A backslash at the very end puts i at body.size(), which the bounds tests
      // here and below catch before anything is read.
      ++i;
      EXPECT_TRUE(i < body.size() && (body[i] == '\\' || body[i] == '"')) << script;
    }
    if (i < body.size()) out += body[i];
  }
  return out;
}

// The macOS privileged move, run for real (without the elevation step) on
// paths made of the characters a shell would otherwise interpret.
class PrivilegedMoveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(location);
    fs::create_directories(extracted);
    write_file(location / "old", "old");
    write_file(extracted / "new", "new");
    write_file(sentinel, "keep");
  }

  // Declared before the paths because members are initialised in declaration order and the
  // initialisers below call scratch.path().
  testing::ScratchDir scratch;
  // The single quote matters most: left unescaped it would end the shell's quoting, and the $HOME,
  // backticks and semicolons after it would be interpreted.
  fs::path location = scratch.path() / "it's \"my\" $HOME \\ `id` ;rm -rf keep; .app";
  // If the substitution ran, it would create a file named pwned; the line break must stay inside
  // the one argument too.
  fs::path extracted = scratch.path() / "-new $(touch pwned) 'dir'\nline2";
  fs::path sentinel = scratch.path() / "keep";
};

TEST_F(PrivilegedMoveRun, MacosScriptReplacesTheBundleTakingEveryCharacterLiterally) {
  std::string output;
  // The script joins rm and mv with &&, so status 0 means that both succeeded.
  ASSERT_EQ(
      run_program({"/bin/sh", "-c", applescript_command(macos_privileged_move_script(location, extracted))}, &output),
      0)
      << output;
  // Also shows that rm came first: with the old folder still there, mv would have put the
  // extracted folder inside it, and the new file would not sit directly under the location.
  EXPECT_EQ(read_file(location / "new"), "new");
  EXPECT_FALSE(fs::exists(location / "old"));
  EXPECT_FALSE(fs::exists(extracted));
  EXPECT_FALSE(fs::exists(scratch.path() / "pwned"));
  EXPECT_EQ(read_file(sentinel), "keep");
}

TEST(LinuxPrivilegedInstall, RunsTheBundlesHelperThroughPkexecWithEachValueAnArgumentOfItsOwn) {
  PrivilegedInstallRequest request;
  request.location = "/opt/Tallo'w\"mere $(id)";
  request.package = ReleasePackage{"/tmp/x y/--program", "--signature", "0.2.0; rm -rf /"};
  request.program_in_bundle = "tallowmere";
  // No shell reads this vector, so quotes, spaces and $(id) appear without escaping. The signature
  // value equals an option's name on purpose: it must still follow its own flag as a separate
  // element.
  const std::vector<std::string> expected = {"/usr/bin/pkexec",  "/opt/Tallo'w\"mere $(id)/tallowmere-install-helper",
                                             "--package",        "/tmp/x y/--program",
                                             "--signature",      "--signature",
                                             "--expect-version", "0.2.0; rm -rf /",
                                             "--program",        "tallowmere"};
  EXPECT_EQ(linux_privileged_install_argv(request), expected);
}

// Which helper may be run as root: one this user can change neither itself
// nor through its folder. Judged as an unprivileged user (root may write
// everywhere).
TEST(LinuxPrivilegedInstall, OnlyAHelperThisUserCannotChangeIsRun) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& bundle)> arrange;
    // The end of the expected message, after the helper's quoted path.
    std::string error;  // empty: runnable
  };
  const std::vector<Case> cases = {
      {"root's helper in root's folder", [](const fs::path&) {}, ""},
      {"missing", [](const fs::path& b) { fs::remove(b / "tallowmere-install-helper"); }, "is missing"},
      {"a folder",
       [](const fs::path& b) {
         fs::remove(b / "tallowmere-install-helper");
         fs::create_directory(b / "tallowmere-install-helper");
       },
       "is not an executable file"},
      {"a link to an executable",
       [](const fs::path& b) {
         fs::remove(b / "tallowmere-install-helper");
         // The link's target is itself executable, so this case passes only if the entry is judged
         // and not what it points to.
         fs::create_symlink("/bin/true", b / "tallowmere-install-helper");
       },
       "is not an executable file"},
      {"not executable", [](const fs::path& b) { fs::permissions(b / "tallowmere-install-helper", fs::perms(0644)); },
       "is not an executable file"},
      {"helper writable by the user",
       [](const fs::path& b) {
         // Root hands the file to the test user, whose owner bits in mode 0755 allow writing;
         // without root the user owns it already.
         if (::geteuid() == 0)
           ASSERT_EQ(::chown((b / "tallowmere-install-helper").c_str(), testing::kNobody, 0), 0);
         else
           fs::permissions(b / "tallowmere-install-helper", fs::perms(0777));
       },
       "can be changed by this user"},
      {"folder writable by the user", [](const fs::path& b) { fs::permissions(b, fs::perms(0777)); },
       "can be changed by this user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch;
    // The unprivileged user must be able to pass through this folder to reach the bundle.
    fs::permissions(scratch.path(), fs::perms(0755));
    const fs::path bundle = scratch.path() / "Tallowmere";
    fs::create_directories(bundle);
    write_file(bundle / "tallowmere-install-helper", "#!/bin/sh\n");
    fs::permissions(bundle / "tallowmere-install-helper", fs::perms(0755));
    // Runs after a complete, acceptable bundle is in place, so each case differs from it in one
    // respect.
    c.arrange(bundle);
    // The refusals still run without root. The user then owns the folder as well, yet a missing or
    // non-executable helper must be reported as such and not as changeable.
    if (::geteuid() != 0 && c.error.empty()) continue;  // this user owns what the scratch folder holds
    // The return value tells the failures apart: 1 is a good helper refused, 2 a bad one accepted,
    // 3 a refusal with another message.
    int rc = testing::run_unprivileged([&] {
      auto checked = check_install_helper(bundle);
      if (c.error.empty()) return checked.ok() ? 0 : 1;
      if (checked.ok()) return 2;
      const std::string expected =
          "the install helper `" + (bundle / "tallowmere-install-helper").string() + "` " + c.error;
      return checked.error().message == expected ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
  }
}

}  // namespace
}  // namespace tallowmere::updater
