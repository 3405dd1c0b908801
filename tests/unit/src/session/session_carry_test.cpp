/*
 * Checks how session cookies are carried over a restart in a short-lived private file. The old
 * process reads its cookies first and gets back a commit step that writes them; the next start
 * takes the file, judges it, deletes it and puts the cookies into its own backend. The path, the
 * text format and the judgement are tested alone with plain values, then the file handling on a
 * real temporary folder, and last the whole way between two fake backends. A file that is refused
 * is deleted as well, so it cannot be found again.
 */
#include "src/session/session_carry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "shell/fake/fake_backend.h"
#include "src/session/session_restart.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::session {
namespace {

using shell::Cookie;
using testing::fixed_environment;
using testing::read_text;
using testing::TempFolder;
using Clock = std::chrono::system_clock;

// The first value holds characters that need care in a cookie or in JSON, and the second is empty.
// The two also differ in both flags, so a swapped or lost field shows in the comparison.
const std::vector<Cookie> kCookies = {
    {"session", "s3cr3t=;\"x\"", ".tallowmere.test", "/", true, true, "Lax"},
    {"pref", "", "app.tallowmere.test", "/settings", false, false, "None"},
};

// lstat looks at the path itself and not at a link's target. The mask keeps the set-id and sticky
// bits, so a stray one would fail the comparison as well.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Moves the file's times back so that no test has to wait. Fractions of a second are cut off,
// which can only make the file slightly older than asked.
void set_age(const std::string& path, std::chrono::seconds age) {
  const auto at = std::chrono::duration_cast<std::chrono::seconds>((Clock::now() - age).time_since_epoch()).count();
  timespec times[2] = {{at, 0}, {at, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// There is no fallback folder: an unset or relative XDG_RUNTIME_DIR gives no path, and macOS gives
// none even when the variable is set. Callers must then do without the carry.
TEST(SessionCarry, TheFileLiesInTheUsersRuntimeFolderOnly) {
  using platform::OsProfile;
  EXPECT_EQ(carry_file_path(OsProfile::Linux, fixed_environment({{"XDG_RUNTIME_DIR", "/run/user/1000"}}), "app.id"),
            "/run/user/1000/app.id/session-cookies.json");
  EXPECT_EQ(carry_file_path(OsProfile::Linux, fixed_environment({{"XDG_RUNTIME_DIR", "run/user"}}), "app.id"),
            std::nullopt);
  EXPECT_EQ(carry_file_path(OsProfile::Linux, fixed_environment({}), "app.id"), std::nullopt);
  EXPECT_EQ(carry_file_path(OsProfile::MacOS, fixed_environment({{"XDG_RUNTIME_DIR", "/run/user/1000"}}), "app.id"),
            std::nullopt);
}

TEST(SessionCarry, CookiesSurviveTheTextAndDamageIsRefused) {
  EXPECT_EQ(decode_cookies(encode_cookies(kCookies)), kCookies);
  // An empty list is a valid result and differs from nullopt, which means that the text was
  // refused.
  EXPECT_EQ(decode_cookies(encode_cookies({})), std::vector<Cookie>{});
  // One bad cookie refuses the whole text, not just that entry. The longer cases have a flag that
  // is a string, an empty name and a missing domain.
  const char* damaged[] = {
      "",
      "{",
      "[]",
      R"({"cookies": {}})",
      R"({"cookies": [1]})",
      R"({"cookies": [{"name": "a", "value": "b", "domain": "d", "path": "/", "secure": "yes", "httpOnly": true,
          "sameSite": "Lax"}]})",
      R"({"cookies": [{"name": "", "value": "b", "domain": "d", "path": "/", "secure": true, "httpOnly": true,
          "sameSite": "Lax"}]})",
      R"({"cookies": [{"name": "a", "value": "b", "path": "/", "secure": true, "httpOnly": true, "sameSite": "Lax"}]})",
  };
  for (const char* text : damaged) EXPECT_EQ(decode_cookies(text), std::nullopt) << text;
}

// The judgement gets the facts, the user and the time as arguments, so foreign owners and odd
// times can be tried without root rights or real files.
TEST(SessionCarry, JudgesTheFileFound) {
  const auto now = Clock::now();
  const uid_t me = 1000;
  const CarryFileFacts good{true, me, 0600, now - std::chrono::seconds(3), 200};
  struct Case {
    const char* name;
    CarryFileFacts facts;
    const char* refusal;  // empty: accepted
  };
  // Changes one fact of a good file at a time, so each refusal has a single possible cause.
  auto with = [&](auto change) {
    CarryFileFacts f = good;
    change(f);
    return f;
  };
  // Only the bits for group and others count against the mode, so 0400 passes while 0640 and 0602
  // do not. The limits are tried just past their edge: 61 seconds for the minute and one byte over
  // kMaxCarryBytes. Root gets no exception as an owner.
  const Case cases[] = {
      {"written a moment ago", good, ""},
      {"read-only for the user", with([](auto& f) { f.mode = 0400; }), ""},
      {"a folder or a device", with([](auto& f) { f.regular = false; }), "not a regular file"},
      {"another user's", with([&](auto& f) { f.owner = me + 1; }), "owned by another user"},
      {"root's", with([](auto& f) { f.owner = 0; }), "owned by another user"},
      {"group-readable", with([](auto& f) { f.mode = 0640; }), "readable or writable by others"},
      {"world-writable", with([](auto& f) { f.mode = 0602; }), "readable or writable by others"},
      {"older than a minute", with([&](auto& f) { f.modified = now - std::chrono::seconds(61); }),
       "written more than a minute ago"},
      {"from the future", with([&](auto& f) { f.modified = now + std::chrono::minutes(5); }), "written in the future"},
      {"too large", with([](auto& f) { f.size = kMaxCarryBytes + 1; }), "too large"},
  };
  for (const auto& c : cases) {
    auto verdict = judge_carry_file(c.facts, me, now);
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(verdict.ok()) << c.name << ": " << verdict.error().message;
    } else {
      ASSERT_FALSE(verdict.ok()) << c.name;
      EXPECT_EQ(verdict.error().message, c.refusal) << c.name;
    }
  }
}

TEST(SessionCarry, TheFileIsPrivateReadOnceAndThenGone) {
  TempFolder runtime("tm-runtime");
  const std::string path = runtime / "app.id/session-cookies.json";
  ASSERT_TRUE(write_carry_file(path, "secret text").ok());
  EXPECT_EQ(mode_of(path), 0600u);
  // The folder was created by the write too, and it must be closed to others just like the file.
  EXPECT_EQ(mode_of(runtime / "app.id"), 0700u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtime / "app.id"), {}), 1) << "no temporary left";

  auto taken = take_carry_file(path, Clock::now());
  ASSERT_TRUE(taken.ok()) << taken.error().message;
  EXPECT_EQ(*taken, "secret text");
  // symlink_status does not follow links, so even a dangling link left at the path would count as
  // still there.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  auto again = take_carry_file(path, Clock::now());
  ASSERT_TRUE(again.ok());
  // A missing file is a success without a value, since an ordinary start finds none. Only a file
  // that was refused is an error.
  EXPECT_EQ(*again, std::nullopt);
}

TEST(SessionCarry, ARefusedFileIsNotReadAndIsDeleted) {
  TempFolder runtime("tm-runtime");
  const std::string path = runtime / "app.id/session-cookies.json";
  const std::string elsewhere = runtime / "elsewhere.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* refusal;
  };
  // The cases share one path, and each relies on the one before having had its file deleted:
  // create_symlink throws if the path is taken.
  const Case cases[] = {
      {"readable by others",
       [&] {
         ASSERT_TRUE(write_carry_file(path, "x").ok());
         ::chmod(path.c_str(), 0644);
       },
       "readable or writable by others"},
      {"older than a minute",
       [&] {
         ASSERT_TRUE(write_carry_file(path, "x").ok());
         set_age(path, std::chrono::seconds(120));
       },
       "written more than a minute ago"},
      {"a link to a file of the user",
       [&] {
         // The target would pass every check on its own, so the refusal comes from the link and
         // not from the file behind it.
         ASSERT_TRUE(write_carry_file(elsewhere, "x").ok());
         std::filesystem::create_symlink(elsewhere, path);
       },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    c.make();
    auto taken = take_carry_file(path, Clock::now());
    ASSERT_FALSE(taken.ok()) << c.name;
    EXPECT_EQ(taken.error().message, c.refusal) << c.name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << c.name;
  }
  EXPECT_EQ(read_text(elsewhere), "x") << "the link's target is not touched";
}

// The cookies are read while the web views live, and written only when the
// restart really happens; the next start hands them back and the file goes.
TEST(SessionCarry, TheRestartKeepsTheSessionCookiesForTheNextStart) {
  TempFolder runtime("tm-runtime");
  const std::string path = runtime / "app.id/session-cookies.json";
  shell::fake::FakeBackend old_process;
  old_process.set_session_cookies(kCookies);

  // The first call makes the preparation, and the second runs it: the cookies are read now and
  // come back wrapped in a commit step.
  auto commit = session_carry_preparation(old_process, path)();
  ASSERT_TRUE(commit);
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written before the restart happens";
  commit();
  ASSERT_TRUE(std::filesystem::exists(path));

  // A separate backend plays the next process, so its cookies can have come only through the file.
  shell::fake::FakeBackend new_process;
  restore_carried_session(new_process, path, Clock::now());
  EXPECT_EQ(new_process.cookie_store(), kCookies);
  EXPECT_FALSE(std::filesystem::exists(path));

  // Nothing to keep, or nowhere to keep it: no step at all.
  shell::fake::FakeBackend signed_out;
  // An empty commit step tells the caller that there is nothing to write, so it must be tested
  // before it is called.
  EXPECT_FALSE(session_carry_preparation(signed_out, path)());
  EXPECT_FALSE(session_carry_preparation(old_process, std::nullopt)());
}

TEST(SessionCarry, AFileFromLongAgoGivesNoCookies) {
  TempFolder runtime("tm-runtime");
  const std::string path = runtime / "app.id/session-cookies.json";
  ASSERT_TRUE(write_carry_file(path, encode_cookies(kCookies)).ok());
  shell::fake::FakeBackend next;
  // The file is fresh and its text valid; only the clock handed in is two minutes ahead. Age alone
  // must therefore keep the cookies out, and the file still goes.
  restore_carried_session(next, path, Clock::now() + std::chrono::minutes(2));
  EXPECT_TRUE(next.cookie_store().empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tallowmere::session
