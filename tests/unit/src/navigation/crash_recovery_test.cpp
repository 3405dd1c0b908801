/*
 * Covers what happens when a window's web process ends: reload the page, or show a built-in crash
 * page once ends come too often. The first test feeds record_web_process_end with times and checks
 * the decisions alone. The next checks the crash page's markup and its data address. The fixture
 * tests then go through the window hooks, where the same decision becomes a navigation to the last
 * app page, the landing address or the crash page.
 */
#include "src/navigation/crash_recovery.h"

#include <gtest/gtest.h>

#include "lib/url.h"
#include "src/navigation/crash_page.h"
#include "src/navigation/hooks.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_clock.h"

namespace tallowmere::navigation {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// An end shows the crash page when it is at least the third in the 60 s up to and including
// itself. With ends at 0, 30 and 60.001 s the first has dropped out by the last one, which leaves
// two and so a reload.
TEST(CrashRecovery, ThreeEndsWithin60SecondsShowTheCrashPage) {
  struct Row {
    const char* name;
    std::vector<milliseconds> ends;  // offsets from the start
    std::vector<RecoveryAction> expected;
  };
  using enum RecoveryAction;
  const Row rows[] = {
      {"one end reloads", {milliseconds(0)}, {Reload}},
      {"three quick ends", {milliseconds(0), milliseconds(100), milliseconds(200)}, {Reload, Reload, ShowCrashPage}},
      {"and every further one",
       {seconds(0), seconds(1), seconds(2), seconds(3)},
       {Reload, Reload, ShowCrashPage, ShowCrashPage}},
      {"exactly 60 s still counts", {seconds(0), seconds(30), seconds(60)}, {Reload, Reload, ShowCrashPage}},
      {"just over 60 s does not", {seconds(0), seconds(30), seconds(60) + milliseconds(1)}, {Reload, Reload, Reload}},
      {"spread out", {seconds(0), seconds(50), seconds(100), seconds(150)}, {Reload, Reload, Reload, Reload}},
      {"a burst after a quiet spell",
       {seconds(0), seconds(200), seconds(201), seconds(202)},
       {Reload, Reload, Reload, ShowCrashPage}},
  };
  for (const auto& row : rows) {
    // Each row needs its own history, since ends left over from the row before would count towards
    // the limit.
    CrashHistory history;
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(5);
    std::vector<RecoveryAction> actions;
    for (auto offset : row.ends) actions.push_back(record_web_process_end(history, start + offset));
    EXPECT_EQ(actions, row.expected) << row.name;
  }
}

TEST(CrashPage, IsTheBuiltInPageWithItsTextsAndReloadButton) {
  EXPECT_NE(CRASH_HTML.find("<title>Tallowmere</title>"), std::string::npos);
  EXPECT_NE(CRASH_HTML.find("<h1>Tallowmere stopped working</h1>"), std::string::npos);
  EXPECT_NE(CRASH_HTML.find("<p>The page closed unexpectedly.</p>"), std::string::npos);
  EXPECT_NE(CRASH_HTML.find(">Reload</button>"), std::string::npos);
  EXPECT_NE(CRASH_HTML.find("location.replace(\"https://tallowmere.test/desktop\")"), std::string::npos);
  // Nothing is loaded from anywhere.
  EXPECT_EQ(CRASH_HTML.find("src="), std::string::npos);
  EXPECT_EQ(CRASH_HTML.find("href="), std::string::npos);
  const std::string address = crash_page_address();
  // The prefix is 29 bytes long, which is the offset cut off below. This has to be an ASSERT:
  // substr throws if the address is shorter than that.
  ASSERT_EQ(address.rfind("data:text/html;charset=utf-8,", 0), 0u);
  EXPECT_EQ(url::percent_decode(address.substr(29)), CRASH_HTML);
}

// Opens a main window with the real hooks, driven by a fake clock so that a test decides how far
// apart the ends are.
struct CrashHooksTest : ::testing::Test {
  testing::FakeApp fake;
  tallowmere::testing::FakeClock<Clock> clock;
  std::shared_ptr<shell::fake::FakeWindow> main;

  void SetUp() override {
    NavigationEnvironment env;
    // The hooks call this when a foreign page load bounces, so it must be callable even though
    // these tests do not look at it.
    env.open_externally = [](const std::string&) {};
    env.now = clock.function();
    env.start_probe = [] {};
    main = fake.open_window("main", make_navigation_hooks(*fake.app, env));
    // Leaves the call list empty, so tests see just the calls they cause.
    main->clear_calls();
  }
};

TEST_F(CrashHooksTest, ReloadsTheLandingAddressBeforeAnyAppPage) {
  main->fire_web_process_ended();
  EXPECT_EQ(main->calls(), std::vector<std::string>{"navigate https://tallowmere.test/desktop"});
}

// The ends fall at 0, 20 and 40 s, so the third one within 60 s brings the crash page. The end at
// 101 s comes 61 s after the latest of them, finds none left in the window and reloads. The
// remembered app page survives both the foreign load and the crash page.
TEST_F(CrashHooksTest, ReloadsTheLastAppPageThenShowsTheCrashPage) {
  main->fire_page_load(shell::LoadPhase::Started, "https://tallowmere.test/cases/42?tab=notes");
  main->fire_page_load(shell::LoadPhase::Started, "https://foreign.test/page");  // never an app page
  // Drops the navigation that the foreign page's bounce has just caused.
  main->clear_calls();
  main->fire_web_process_ended();
  clock.advance(seconds(20));
  main->fire_web_process_ended();
  clock.advance(seconds(20));
  main->fire_web_process_ended();
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"navigate https://tallowmere.test/cases/42?tab=notes",
                                                     "navigate https://tallowmere.test/cases/42?tab=notes",
                                                     "navigate " + crash_page_address()}));
  // A minute later the next end reloads again.
  main->clear_calls();
  clock.advance(seconds(61));
  main->fire_web_process_ended();
  EXPECT_EQ(main->calls(), std::vector<std::string>{"navigate https://tallowmere.test/cases/42?tab=notes"});
}

}  // namespace
}  // namespace tallowmere::navigation
