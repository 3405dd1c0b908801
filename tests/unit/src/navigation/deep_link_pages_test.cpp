/*
 * Checks how links of the app's own scheme become pages of the hosted site and how they reach the
 * main window. deep_link_target turns a list of links into at most one https address, and
 * handle_deep_links navigates the main window there and brings it forward. start_deep_link_intake
 * feeds that handling, first with the list present at start, then with each list delivered later.
 */
#include "src/navigation/deep_link_pages.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app.h"

namespace tallowmere::navigation {
namespace {

using Calls = std::vector<std::string>;
using List = std::vector<std::string>;

TEST(DeepLinkTarget, WorkedMappings) {
  const std::pair<const char*, const char*> rows[] = {
      {"tallowmere://settings/profile?tab=2#top", "https://tallowmere.test/settings/profile?tab=2#top"},
      {"tallowmere://tasks", "https://tallowmere.test/tasks"},
      {"tallowmere:///dashboard", "https://tallowmere.test/dashboard"},
      {"tallowmere:dashboard", "https://tallowmere.test/dashboard"},
      {"tallowmere://", "https://tallowmere.test/"},
      {"tallowmere://calendar?", "https://tallowmere.test/calendar?"},
      {"tallowmere://calendar#", "https://tallowmere.test/calendar#"},
      {"TALLOWMERE://Settings", "https://tallowmere.test/Settings"},  // scheme in any case; path kept as is
      {"tallowmere:////evil.example/x", "https://tallowmere.test/evil.example/x"},  // never another host
      {"tallowmere://a%2Fb/c%20d", "https://tallowmere.test/a%2Fb/c%20d"},
  };
  for (const auto& [link, target] : rows) {
    EXPECT_EQ(deep_link_target({link}), std::optional<std::string>(target)) << link;
  }
}

// Entries of other schemes and entries that are not addresses are skipped without ending the
// search; links after the first match are ignored.
TEST(DeepLinkTarget, FirstLinkOfTheSchemeWins) {
  EXPECT_EQ(deep_link_target({"https://foreign.test/", "tallowmere://tasks", "tallowmere://calendar"}),
            "https://tallowmere.test/tasks");
  EXPECT_EQ(deep_link_target({"--flag", "not a url", "tallowmere://tasks"}), "https://tallowmere.test/tasks");
}

// The scheme must match as a whole: "tallowmerex" begins with the right letters and is still
// refused, as is an https address of the site itself.
TEST(DeepLinkTarget, NoLinkOfTheScheme) {
  EXPECT_EQ(deep_link_target({}), std::nullopt);
  EXPECT_EQ(deep_link_target({"https://tallowmere.test/tasks", "mailto:x@y.test", "tallowmerex://tasks"}),
            std::nullopt);
}

struct DeepLinkHandling : ::testing::Test {
  testing::FakeApp fake;
  // Must stay below fake, because members are initialised in the order they are declared. The
  // window gets no hooks, so its calls come from the link handling.
  std::shared_ptr<shell::fake::FakeWindow> main = fake.open_window("main", {});
};

TEST_F(DeepLinkHandling, NavigatesThenBringsTheWindowForward) {
  handle_deep_links(*fake.app, {"https://foreign.test/", "tallowmere://settings/profile?tab=2#top"});
  EXPECT_EQ(main->calls(),
            (Calls{"navigate https://tallowmere.test/settings/profile?tab=2#top", "show", "unminimize", "set_focus"}));
}

TEST_F(DeepLinkHandling, ListsWithoutALinkLeaveTheWindowAlone) {
  handle_deep_links(*fake.app, {});
  handle_deep_links(*fake.app, {"https://tallowmere.test/tasks"});
  EXPECT_TRUE(main->calls().empty());
}

// The failed call is still recorded, and the three calls after it must not depend on its result.
TEST_F(DeepLinkHandling, FailedNavigationStillShowsTheWindow) {
  main->fail_operation("navigate");
  handle_deep_links(*fake.app, {"tallowmere://tasks"});
  EXPECT_EQ(main->calls(), (Calls{"navigate https://tallowmere.test/tasks", "show", "unminimize", "set_focus"}));
}

TEST_F(DeepLinkHandling, IntakeHandlesTheStartListThenDeliveredLists) {
  // Has to be set before the intake starts, which is when the start list is read.
  fake.app->deep_links().set_current({"tallowmere://tasks"});
  start_deep_link_intake(*fake.app);
  EXPECT_EQ(main->calls().front(), "navigate https://tallowmere.test/tasks");
  main->clear_calls();
  fake.app->deep_links().deliver({"tallowmere://calendar"});
  EXPECT_EQ(main->calls().front(), "navigate https://tallowmere.test/calendar");
}

TEST_F(DeepLinkHandling, IntakeWithoutAStartListDoesNothingUntilALinkArrives) {
  start_deep_link_intake(*fake.app);
  EXPECT_TRUE(main->calls().empty());
  fake.app->deep_links().deliver({"tallowmere://tasks"});
  // One link makes four calls: navigate, show, unminimize and set_focus.
  EXPECT_EQ(main->calls().size(), 4u);
}

}  // namespace
}  // namespace tallowmere::navigation
