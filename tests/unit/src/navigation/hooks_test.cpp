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
  std::shared_ptr<Calls> log = std::make_shared<Calls>();
  tallowmere::testing::FakeClock<Clock> clock;

  NavigationEnvironment environment() {
    NavigationEnvironment env;
    env.open_externally = [log = log](const std::string& address) { log->push_back("open " + address); };
    env.now = clock.function();
    env.start_probe = [log = log] { log->push_back("probe"); };
    return env;
  }
};

struct HooksTest : ::testing::Test {
  testing::FakeApp fake;
  Recorder recorder;
  std::shared_ptr<shell::fake::FakeWindow> main;

  void SetUp() override { main = fake.open_window("main", make_navigation_hooks(*fake.app, recorder.environment())); }
};

TEST_F(HooksTest, NavigationAnswersAndSideEffectsByClass) {
  struct Row {
    const char* address;
    bool allowed;
    Calls effects;
  };
  const Row rows[] = {
      {"https://tallowmere.test/desktop", true, {"probe"}},
      {"https://app.tallowmere.test/x", true, {"probe"}},
      {"https://foreign.test/page", true, {}},
      {"mailto:someone@example.test?subject=Hi", false, {"open mailto:someone@example.test?subject=Hi"}},
      {"TEL:+15550100", false, {"open tel:+15550100"}},  // handed over in serialised form
      {"sms:+15550100", false, {"open sms:+15550100"}},
      {"about:blank", true, {}},
      {"tallowmere://settings/profile", false, {}},
      {"file:///etc/hostname", false, {}},
      {"not an address", false, {}},
  };
  for (const auto& row : rows) {
    recorder.log->clear();
    EXPECT_EQ(main->fire_navigation(row.address), row.allowed) << row.address;
    EXPECT_EQ(*recorder.log, row.effects) << row.address;
  }
  EXPECT_TRUE(main->calls().empty()) << "the navigation hook never drives the web view";
}

TEST_F(HooksTest, NewWindowForAnAppPageLoadsInTheMainWindow) {
  auto other = fake.open_window("other", make_navigation_hooks(*fake.app, recorder.environment()));
  other->fire_new_window("https://tallowmere.test/tasks");
  EXPECT_EQ(main->calls(), Calls{"navigate https://tallowmere.test/tasks"});
  EXPECT_TRUE(other->calls().empty());
  EXPECT_TRUE(recorder.log->empty());
  EXPECT_EQ(fake.backend->windows().size(), 2u) << "no window is created for the request";
}

TEST_F(HooksTest, NewWindowForAForeignOrMailAddressGoesToTheSystem) {
  main->fire_new_window("https://foreign.test/opened");
  main->fire_new_window("mailto:someone@example.test");
  EXPECT_EQ(*recorder.log, (Calls{"open https://foreign.test/opened", "open mailto:someone@example.test"}));
  EXPECT_TRUE(main->calls().empty());
}

TEST_F(HooksTest, NewWindowForOtherAddressesDoesNothing) {
  for (const char* address : {"about:blank", "data:text/html,x", "tallowmere://tasks", "file:///etc/hostname", ""}) {
    main->fire_new_window(address);
  }
  EXPECT_TRUE(recorder.log->empty());
  EXPECT_TRUE(main->calls().empty());
}

TEST_F(HooksTest, NewWindowWithoutAMainWindowIsSilent) {
  fake.backend->remove_window("main");
  auto other = fake.open_window("other", make_navigation_hooks(*fake.app, recorder.environment()));
  other->fire_new_window("https://tallowmere.test/tasks");
  EXPECT_TRUE(other->calls().empty());
}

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

TEST_F(HooksTest, BounceNavigatesTheReportingWebViewNotTheMainOne) {
  auto other = fake.open_window("other", make_navigation_hooks(*fake.app, recorder.environment()));
  other->fire_page_load(LoadPhase::Started, "https://foreign.test/page");
  EXPECT_EQ(other->calls(), Calls{"navigate https://tallowmere.test/"});
  EXPECT_TRUE(main->calls().empty());
}

TEST_F(HooksTest, FinishedForeignLoadsDoNotBounce) {
  main->fire_page_load(LoadPhase::Finished, "https://foreign.test/page");
  EXPECT_TRUE(recorder.log->empty());
  EXPECT_TRUE(main->calls().empty());
}

TEST_F(HooksTest, MarketingPagesGoToTheLandingAddressWithoutTouchingTheState) {
  main->fire_page_load(LoadPhase::Started, "https://tallowmere.test/tasks");
  main->fire_page_load(LoadPhase::Started, "https://foreign.test/a");  // burst count 1
  main->fire_page_load(LoadPhase::Started, "https://tallowmere.test/pricing");
  main->fire_page_load(LoadPhase::Started, "https://deep.sub.tallowmere.test/about");
  main->fire_page_load(LoadPhase::Started, "https://foreign.test/a");  // still the same burst: count 2
  EXPECT_EQ(main->calls(), (Calls{"navigate https://tallowmere.test/tasks", "navigate https://tallowmere.test/desktop",
                                  "navigate https://tallowmere.test/desktop", "navigate https://tallowmere.test/"}));
}

TEST_F(HooksTest, FailedNavigationsAreIgnored) {
  main->fail_operation("navigate");
  main->fire_page_load(LoadPhase::Started, "https://foreign.test/page");
  main->fire_page_load(LoadPhase::Started, "https://tallowmere.test/");
  main->fire_new_window("https://tallowmere.test/tasks");
  EXPECT_EQ(*recorder.log, Calls{"open https://foreign.test/page"});
  EXPECT_EQ(main->calls().size(), 3u);
}

TEST_F(HooksTest, OtherInternalAndRefusedLoadsChangeNothing) {
  for (const char* address : {"about:blank", "data:text/html,x", "file:///etc/hostname", "tallowmere://x"}) {
    main->fire_page_load(LoadPhase::Started, address);
  }
  EXPECT_TRUE(recorder.log->empty());
  EXPECT_TRUE(main->calls().empty());
}

}  // namespace
}  // namespace tallowmere::navigation
