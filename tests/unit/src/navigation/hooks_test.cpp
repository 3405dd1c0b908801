/*
 * Drives the hooks from make_navigation_hooks through a fake window and checks their answers and
 * side effects. A test fires a navigation, a new-window request or a page load; the window records
 * the calls made on it, and the Recorder logs the openings and probes passed to the environment.
 * Both use one fake clock, which the opening limit and the bounce window depend on. Work that the
 * hooks put off runs only when the backend is drained, so tests drain it before judging a deferred
 * navigation.
 */
#include "src/navigation/hooks.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app.h"
#include "tests/support/fake_clock.h"

namespace tallowmere::navigation {
namespace {

using shell::LoadPhase;
using Calls = std::vector<std::string>;

// Records what the hooks do besides window calls, in one sequence.
struct Recorder {
  // Shared, because the callbacks below capture a copy of the pointer: they write to the same list
  // the test reads and keep it alive for as long as the hooks exist.
  std::shared_ptr<Calls> log = std::make_shared<Calls>();
  tallowmere::testing::FakeClock<Clock> clock;

  // May be called more than once. Each environment writes to the same log and follows the same
  // clock, so the effects of several windows appear in one sequence.
  NavigationEnvironment environment() {
    NavigationEnvironment env;
    env.open_externally = [log = log](const std::string& address) { log->push_back("open " + address); };
    env.now = clock.function();
    env.start_probe = [log = log] { log->push_back("probe"); };
    return env;
  }
};

constexpr const char* kAppPage = "https://tallowmere.test/dashboard";

// A request the user made (a click), from the document `requester`.
shell::NavigationRequest clicked(std::string url, std::string requester = kAppPage) {
  // The true marks the user's gesture and the last false says that the request is not a redirect.
  return shell::NavigationRequest{std::move(url), true, std::move(requester), false};
}

struct HooksTest : ::testing::Test {
  testing::FakeApp fake;
  Recorder recorder;
  std::shared_ptr<shell::fake::FakeWindow> main;

  // The hooks refer to the app, so they are made here, once the fake exists, and not in a member
  // initialiser.
  void SetUp() override { main = fake.open_window("main", make_navigation_hooks(*fake.app, recorder.environment())); }
};

// The answer says whether the engine may load the address; the effects are what the hook does
// besides. App pages are allowed and start a probe, foreign pages are allowed silently, and mail
// and phone addresses are denied but opened if a gesture came with them. Text that does not parse
// is denied without any effect.
TEST_F(HooksTest, NavigationAnswersAndSideEffectsByClass) {
  struct Row {
    const char* address;
    bool gesture;
    bool allowed;
    Calls effects;
  };
  const Row rows[] = {
      {"https://tallowmere.test/desktop", false, true, {"probe"}},
      {"https://app.tallowmere.test/x", false, true, {"probe"}},
      {"https://foreign.test/page", false, true, {}},
      {"mailto:someone@example.test?subject=Hi", true, false, {"open mailto:someone@example.test?subject=Hi"}},
      {"mailto:someone@example.test?subject=Hi", false, false, {}},  // a script's or a frame's: dropped
      {"TEL:+15550100", true, false, {"open tel:+15550100"}},        // handed over in serialised form
      {"sms:+15550100", true, false, {"open sms:+15550100"}},
      {"about:blank", false, true, {}},
      {"tallowmere://settings/profile", true, false, {}},
      {"file:///etc/hostname", true, false, {}},
      {"not an address", true, false, {}},
  };
  for (const auto& row : rows) {
    recorder.log->clear();
    EXPECT_EQ(main->fire_navigation(shell::NavigationRequest{row.address, row.gesture, {}, false}), row.allowed)
        << row.address;
    EXPECT_EQ(*recorder.log, row.effects) << row.address << " gesture " << row.gesture;
  }
  // Runs any deferred work first; otherwise a navigation still waiting in the queue would escape
  // the check below.
  fake.backend->drain();
  EXPECT_TRUE(main->calls().empty()) << "the navigation hook never drives the web view";
}

// The request is denied at once and the https form is queued, with path, query and fragment kept.
// The later requests show who gets no such replacement: a foreign requester even with a click, a
// request with neither gesture nor requester, and a redirect even from an app page.
TEST_F(HooksTest, PlainHttpToTheHostedSiteIsDeniedAndTheMainViewLoadsItsHttpsForm) {
  // An app page's own link (a downgrade from https sends no Referer: the
  // click alone tells it is the user's).
  EXPECT_FALSE(main->fire_navigation(shell::NavigationRequest{"http://tallowmere.test/tasks?x=1#y", true, {}, false}));
  EXPECT_TRUE(main->calls().empty()) << "the main view is navigated only after the engine has its answer";
  fake.backend->drain();
  EXPECT_EQ(main->calls(), Calls{"navigate https://tallowmere.test/tasks?x=1#y"});

  // A frame of another site, or a script without the user, gets nothing.
  main->clear_calls();
  EXPECT_FALSE(main->fire_navigation(clicked("http://tallowmere.test/auth/logout", "https://foreign.test/")));
  EXPECT_FALSE(
      main->fire_navigation(shell::NavigationRequest{"http://app.tallowmere.test/auth/logout", false, {}, false}));
  // A redirect to plain http is dropped, not followed round in its https form.
  EXPECT_FALSE(main->fire_navigation(shell::NavigationRequest{"http://tallowmere.test/tasks", true, kAppPage, true}));
  fake.backend->drain();
  EXPECT_TRUE(main->calls().empty());
  EXPECT_TRUE(recorder.log->empty()) << "no probe for an address that never loads";
}

// The request itself carries no gesture, so the first attempt is dropped. Once shell_activation
// says yes for the current time, the same request is opened.
TEST_F(HooksTest, TheShellsOwnActivationCountsAsTheUsersGesture) {
  bool activated = false;
  auto environment = recorder.environment();
  const auto clock = recorder.clock.function();
  // Asked at the hooks' own clock's time.
  environment.shell_activation = [&](Clock::time_point at) { return activated && at == clock(); };
  auto other = fake.open_window("other", make_navigation_hooks(*fake.app, environment));
  other->fire_new_window(shell::NavigationRequest{"https://foreign.test/opened", false, kAppPage, false});
  EXPECT_TRUE(recorder.log->empty());
  activated = true;
  other->fire_new_window(shell::NavigationRequest{"https://foreign.test/opened", false, kAppPage, false});
  EXPECT_EQ(*recorder.log, Calls{"open https://foreign.test/opened"});
}

// New windows, mail links and bounces draw on the same allowance. The clock stands still through
// all seven events, so the first three new windows use it up, and the mail link and the bounced
// page are dropped like the fourth and fifth.
TEST_F(HooksTest, AtMostThreeAddressesASecondGoToTheSystemAndTheRestAreDropped) {
  for (int i = 0; i < 5; ++i) main->fire_new_window(clicked("https://foreign.test/" + std::to_string(i)));
  main->fire_navigation(clicked("mailto:someone@example.test"));
  main->fire_page_load(LoadPhase::Started, "https://foreign.test/bounced");
  EXPECT_EQ(*recorder.log,
            (Calls{"open https://foreign.test/0", "open https://foreign.test/1", "open https://foreign.test/2"}));
  // An opening exactly 1000 ms old still counts, so the clock must move one millisecond further.
  recorder.clock.advance(std::chrono::milliseconds(1001));
  main->fire_new_window(clicked("https://foreign.test/later"));
  EXPECT_EQ(recorder.log->back(), "open https://foreign.test/later");
}

// Uses a second window to show that the target is the window named main and not the one that
// asked.
TEST_F(HooksTest, NewWindowForAnAppPageLoadsInTheMainWindow) {
  auto other = fake.open_window("other", make_navigation_hooks(*fake.app, recorder.environment()));
  other->fire_new_window(clicked("https://tallowmere.test/tasks"));
  EXPECT_EQ(main->calls(), Calls{"navigate https://tallowmere.test/tasks"});
  EXPECT_TRUE(other->calls().empty());
  EXPECT_TRUE(recorder.log->empty());
  EXPECT_EQ(fake.backend->windows().size(), 2u) << "no window is created for the request";
}

TEST_F(HooksTest, NewWindowForAForeignOrMailAddressGoesToTheSystem) {
  main->fire_new_window(clicked("https://foreign.test/opened"));
  main->fire_new_window(clicked("mailto:someone@example.test"));
  EXPECT_EQ(*recorder.log, (Calls{"open https://foreign.test/opened", "open mailto:someone@example.test"}));
  EXPECT_TRUE(main->calls().empty());
}

// The empty string stands for text that does not parse. Each request comes with a click from an
// app page, so it is the address alone that rules it out.
TEST_F(HooksTest, NewWindowForOtherAddressesDoesNothing) {
  for (const char* address : {"about:blank", "data:text/html,x", "tallowmere://tasks", "file:///etc/hostname", "",
                              "blob:https://foreign.test/0b5e"}) {
    main->fire_new_window(clicked(address));
  }
  EXPECT_TRUE(recorder.log->empty());
  EXPECT_TRUE(main->calls().empty());
}

// An app page's request needs the main window; without one it is dropped, and the asking window is
// not used in its place.
TEST_F(HooksTest, NewWindowWithoutAMainWindowIsSilent) {
  fake.backend->remove_window("main");
  auto other = fake.open_window("other", make_navigation_hooks(*fake.app, recorder.environment()));
  other->fire_new_window(clicked("https://tallowmere.test/tasks"));
  EXPECT_TRUE(other->calls().empty());
}

// The three foreign loads come 2 s apart, inside the 10 s burst window, so the targets step down
// from the app page to the root to the blank page. The repeated address is opened once.
TEST_F(HooksTest, ForeignPageBouncesBackToTheLastAppPageThenRootThenBlank) {
  main->fire_page_load(LoadPhase::Started, "https://tallowmere.test/dashboard/today");
  main->fire_page_load(LoadPhase::Finished, "https://tallowmere.test/dashboard/today");
  for (int i = 0; i < 3; ++i) {
    main->fire_page_load(LoadPhase::Started, "https://foreign.test/page");
    recorder.clock.advance(std::chrono::seconds(2));
  }
  EXPECT_EQ(*recorder.log, Calls{"open https://foreign.test/page"});
  EXPECT_EQ(main->calls(), (Calls{"navigate https://tallowmere.test/dashboard/today",
                                  "navigate https://tallowmere.test/", "navigate about:blank"}));
}

// The other window has seen no app page, so its first bounce goes straight to the root.
TEST_F(HooksTest, BounceNavigatesTheReportingWebViewNotTheMainOne) {
  auto other = fake.open_window("other", make_navigation_hooks(*fake.app, recorder.environment()));
  other->fire_page_load(LoadPhase::Started, "https://foreign.test/page");
  EXPECT_EQ(other->calls(), Calls{"navigate https://tallowmere.test/"});
  EXPECT_TRUE(main->calls().empty());
}

// The bounce belongs to the start of a load; acting on the finish as well would count the same
// page twice.
TEST_F(HooksTest, FinishedForeignLoadsDoNotBounce) {
  main->fire_page_load(LoadPhase::Finished, "https://foreign.test/page");
  EXPECT_TRUE(recorder.log->empty());
  EXPECT_TRUE(main->calls().empty());
}

// The last navigation proves that the state is untouched. Had a marketing page ended the burst,
// the second foreign load would count as 1 and go to the tasks page; it counts as 2 and goes to
// the root. Had it been recorded as the last app page, ending the burst is what would follow.
TEST_F(HooksTest, MarketingPagesGoToTheLandingAddressWithoutTouchingTheState) {
  main->fire_page_load(LoadPhase::Started, "https://tallowmere.test/tasks");
  main->fire_page_load(LoadPhase::Started, "https://foreign.test/a");  // burst count 1
  main->fire_page_load(LoadPhase::Started, "https://tallowmere.test/pricing");
  main->fire_page_load(LoadPhase::Started, "https://deep.sub.tallowmere.test/about");
  main->fire_page_load(LoadPhase::Started, "https://foreign.test/a");  // still the same burst: count 2
  EXPECT_EQ(main->calls(), (Calls{"navigate https://tallowmere.test/tasks", "navigate https://tallowmere.test/desktop",
                                  "navigate https://tallowmere.test/desktop", "navigate https://tallowmere.test/"}));
}

// The three recorded calls are the bounce, the move from the marketing page to the landing
// address, and the new window's page. Each is tried although the one before it failed, and the
// foreign page is still opened outside.
TEST_F(HooksTest, FailedNavigationsAreIgnored) {
  main->fail_operation("navigate");
  main->fire_page_load(LoadPhase::Started, "https://foreign.test/page");
  main->fire_page_load(LoadPhase::Started, "https://tallowmere.test/");
  main->fire_new_window(clicked("https://tallowmere.test/tasks"));
  EXPECT_EQ(*recorder.log, Calls{"open https://foreign.test/page"});
  EXPECT_EQ(main->calls().size(), 3u);
}

// The three loads form one burst with counts 1, 2 and 3, hence tasks, root and blank. The blob and
// the data page differ from the address before them, which would open a web page outside, but here
// they only move the view.
TEST_F(HooksTest, AForeignBlobDocumentBouncesLikeAForeignPageAndNothingGoesToTheSystemForIt) {
  main->fire_page_load(LoadPhase::Started, "https://tallowmere.test/tasks");
  main->fire_page_load(LoadPhase::Started, "https://foreign.test/page");
  // The foreign page replaced itself with a blob before the bounce arrived.
  main->fire_page_load(LoadPhase::Started, "blob:https://foreign.test/0b5e");
  main->fire_page_load(LoadPhase::Started, "data:text/html,<h1>Sign in</h1>");
  EXPECT_EQ(*recorder.log, Calls{"open https://foreign.test/page"});
  EXPECT_EQ(main->calls(), (Calls{"navigate https://tallowmere.test/tasks", "navigate https://tallowmere.test/",
                                  "navigate about:blank"}));
}

// In particular about:blank must cause no navigation: it is the last bounce target, so reacting to
// it would move the view off the page that ends the chain.
TEST_F(HooksTest, OtherInternalAndRefusedLoadsChangeNothing) {
  for (const char* address :
       {"about:blank", "blob:https://tallowmere.test/0b5e", "file:///etc/hostname", "tallowmere://x"}) {
    main->fire_page_load(LoadPhase::Started, address);
  }
  EXPECT_TRUE(recorder.log->empty());
  EXPECT_TRUE(main->calls().empty());
}

}  // namespace
}  // namespace tallowmere::navigation
