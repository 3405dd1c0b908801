#include <gtk/gtk.h>

#include <algorithm>
#include <thread>

#include "backend_fixture.h"

namespace tallowmere::shell::gtk::testing {
namespace {

TEST_F(BackendTest, OpensAWindowOnItsPageAndReportsTheLoadInOrder) {
  std::vector<std::string> asked;
  std::vector<PageLoad> loads;
  std::vector<WindowEventKind> events_when_created;
  WindowPtr window;
  run_in_loop([&] {
    auto options = page_window("main", "<title>t</title><p>hello</p>");
    options.hooks.on_navigation = [&](const std::string& url) {
      asked.push_back(url);
      return true;
    };
    options.hooks.on_page_load = [&](Window& reporter, LoadPhase phase, const std::string& url) {
      EXPECT_EQ(reporter.label(), "main");
      loads.push_back({phase, url});
    };
    auto made = backend->create_window(options);
    ASSERT_TRUE(made) << made.error().message;
    window = *made;
    // Created is reported before create_window returns.
    for (const auto& e : sink.window_events) events_when_created.push_back(e.kind);
    EXPECT_EQ(backend->window("main"), window);
    EXPECT_EQ(backend->window("other"), nullptr);
    ASSERT_TRUE(pump_until([&] { return loads.size() >= 2; }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], options.url);
    EXPECT_EQ(loads[0].phase, LoadPhase::Started);
    EXPECT_EQ(loads[1].phase, LoadPhase::Finished);
    EXPECT_EQ(loads[0].url, options.url);
    EXPECT_EQ(loads[1].url, options.url);
    auto url = window->current_url();
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, options.url);
    EXPECT_TRUE(window->is_visible().value_or(false));
  });
  EXPECT_EQ(events_when_created, std::vector<WindowEventKind>{WindowEventKind::Created});
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
