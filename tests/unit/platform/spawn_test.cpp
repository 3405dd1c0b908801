/*
 * Runs real programs through run_and_wait and checks what reaches them and what comes back. The
 * children are mostly small shell scripts that report through a file or their exit status, which
 * the call returns once the child has ended.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/child_environment.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::platform {
namespace {

TEST(Spawn, RunsTheArgumentVectorWithoutAShellAndWaits) {
  testing::TempFolder dir{"tm-spawn"};
  const auto out = dir.path() / "args";
  // Each argument reaches the program as one, however it looks to a shell.
  const std::string tricky = "https://foreign.test/?q=a b;touch " + (dir.path() / "pwned").string() + "&x=$(id)";
  // With sh -c, the first argument after the script is $0, here the output path, and "$@" starts
  // at the tricky one. Each argument is printed on its own line, so a split would show.
  auto status = run_and_wait({"sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"", out.string(), tricky, "second"});
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
  std::ifstream in(out);  // written before run_and_wait returned
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, tricky + "\nsecond\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

// ${NAME+set} is empty only for an unset variable, so even an empty value passed on would fail the
// test.
TEST(Spawn, TheProgramDoesNotInheritWhatThisProcessSetForItselfAlone) {
  child_environment::set_for_this_process_only("TM_SPAWN_OWN_SWITCH", "1");
  ::setenv("TM_SPAWN_SHARED", "kept", 1);
  // Exit 0 only when the program sees the shared variable and not the own one.
  auto status =
      run_and_wait({"/bin/sh", "-c", "[ -z \"${TM_SPAWN_OWN_SWITCH+set}\" ] && [ \"$TM_SPAWN_SHARED\" = kept ]"});
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
  ::unsetenv("TM_SPAWN_SHARED");
}

TEST(Spawn, StandardStreamsAreTheNullDeviceWhenAsked) {
  // $$ stays the main shell's process number inside $( ), so the script looks at the shell's own
  // streams and not at the pipe of the substitution.
  const std::vector<std::string> all_null = {
      "sh", "-c", "for f in 0 1 2; do [ \"$(readlink /proc/$$/fd/$f)\" = /dev/null ] || exit 7; done"};
  auto status = run_and_wait(all_null, ChildStdio::NullDevice);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0);
}

TEST(Spawn, ExitStatusesComeBackAndFailuresAsErrors) {
  auto three = run_and_wait({"sh", "-c", "exit 3"});
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(*three, 3);
  EXPECT_FALSE(run_and_wait({"/nonexistent/opener", "https://foreign.test/"}).ok());
  EXPECT_FALSE(run_and_wait({}).ok());
  // The shell ends by a signal and has no exit status to return, so the result is an error that
  // names the program.
  auto killed = run_and_wait({"sh", "-c", "kill -9 $$"});
  ASSERT_FALSE(killed.ok());
  EXPECT_EQ(killed.error().message, "sh did not exit normally");
}

}  // namespace
}  // namespace tallowmere::platform
