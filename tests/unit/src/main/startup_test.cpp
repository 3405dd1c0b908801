/*
 * Runs the startup sequence against a fake backend and checks what gets registered, what the setup
 * asks of the system and how closing, reopening and failures are handled. The builder turns a
 * configuration and a launch context into an app, the app is attached to the backend, and firing
 * ready then runs the setup. Results are read back from the backend's events, the fake window's
 * recorded calls and the exit code. Before ready there is no main window, so a failure meant for
 * the setup has to be arranged between the build and that point.
 */
#include "src/main/startup.h"

#include <gtest/gtest.h>

#include "shell/fake/fake_backend.h"
#include "src/autostart/autostart_item.h"
#include "src/tray/tray_icon.h"
#include "src/window/main_window.h"

namespace tallowmere::startup {
namespace {

using shell::fake::FakeBackend;

// Keeps the backend and the app together, so a test can drive one and inspect the other. Members
// are destroyed in reverse order, so the app goes before this reference to the backend does.
struct Started {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::unique_ptr<shell::App> app;
};

// Stops short of firing ready, which leaves the caller room to arrange a failure first. The
// arguments hold just the program's path, so no deep link comes with the start.
Started build(const config::Config& config) {
  Started s;
  auto app = make_builder(config, LaunchContext{{"/opt/Tallowmere/tallowmere"}, {}, {}}).build(s.backend);
  EXPECT_TRUE(app.ok());
  s.app = std::move(*app);
  // The app lives on the heap, so the object attached here stays at its address when `s` is
  // returned.
  s.backend->attach(*s.app);
  return s;
}

TEST(Startup, ServicesAreRegisteredInTheFixedOrder) {
  auto s = build(config::app_config());
  // The fixed order of the components that exist; each takes its slot in this sequence.
  const std::vector<std::string> order = {"single-instance", "window-state", "autostart", "deep-link",
                                          "notification",    "dialog",       "updater"};
  // Comparing the entire list catches a missing or additional service as well as a swapped pair.
  EXPECT_EQ(s.app->service_names(), order);
}

TEST(Startup, SetupRunsItsFiveStepsInOrder) {
  // Each step is seen with what the backend has been asked by then, so a step
  // that is reported but not run (or run at another point) shows too.
  auto backend = std::make_shared<FakeBackend>();
  std::vector<std::string> steps;
  std::vector<std::vector<std::string>> events_at_step;
  std::vector<bool> link_opened_at_step;
  auto link_opened = [&backend] {
    auto main = backend->fake_window("main");
    if (!main) return false;
    for (const auto& call : main->calls()) {
      if (call.find("tasks/7") != std::string::npos) return true;
    }
    return false;
  };
  auto observer = [&](std::string_view step) {
    steps.emplace_back(step);
    // Stores a copy of the events so far, so what later steps add doesn't change an earlier
    // snapshot.
    events_at_step.push_back(backend->events());
    link_opened_at_step.push_back(link_opened());
  };
  auto built = make_builder(config::app_config(),
                            LaunchContext{{"/opt/Tallowmere/tallowmere", "tallowmere://tasks/7"}, {}, {}}, observer)
                   .build(backend);
  ASSERT_TRUE(built.ok());
  backend->attach(**built);
  backend->fire_ready();

  EXPECT_EQ(steps, (std::vector<std::string>{"main window", "status-bar icon", "menu bar", "update task",
                                             "deep-link intake"}));
  // The indexes used below rely on this size, so the test ends here if it is wrong.
  ASSERT_EQ(events_at_step.size(), 5u);
  auto has = [](const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  };
  // A step is reported after its work is done: at index 0 the window has been created and the tray
  // has not. Index 1 then has the tray but no menu bar, and index 2 has the menu bar.
  EXPECT_TRUE(has(events_at_step[0], "create_window main"));
  EXPECT_FALSE(has(events_at_step[0], "create_tray main-tray"));
  EXPECT_TRUE(has(events_at_step[1], "create_tray main-tray"));
  EXPECT_FALSE(has(events_at_step[1], "set_menu_bar"));
  EXPECT_TRUE(has(events_at_step[2], "set_menu_bar"));
  // The start's deep link is taken in by the last step, not before.
  EXPECT_EQ(link_opened_at_step, (std::vector<bool>{false, false, false, false, true}));
}

// The menu bar is the third step. When it fails it isn't reported itself, and neither the update
// task nor the deep-link intake follows, so two names remain.
TEST(Startup, AFailedStepStopsTheStepsAfterIt) {
  auto backend = std::make_shared<FakeBackend>();
  std::vector<std::string> steps;
  auto built = make_builder(config::app_config(), LaunchContext{{"/opt/Tallowmere/tallowmere"}, {}, {}},
                            [&](std::string_view step) { steps.emplace_back(step); })
                   .build(backend);
  ASSERT_TRUE(built.ok());
  backend->attach(**built);
  backend->fail_menu_bar("no menus");
  backend->fire_ready();
  EXPECT_EQ(steps, (std::vector<std::string>{"main window", "status-bar icon"}));
}

TEST(Startup, SetupCreatesTheMainWindowOnTheLandingAddress) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  auto main = s.backend->fake_window("main");
  ASSERT_TRUE(main);
  const auto& options = main->options();
  EXPECT_EQ(options.url, config::LANDING_URL);
  EXPECT_EQ(options.title, "Tallowmere");
  EXPECT_EQ(options.width, 1440u);
  EXPECT_EQ(options.height, 900u);
  EXPECT_EQ(options.min_width, 1024u);
  EXPECT_EQ(options.min_height, 640u);
  EXPECT_TRUE(options.center);
  EXPECT_TRUE(options.visible);
  EXPECT_TRUE(options.focused);
  EXPECT_TRUE(options.decorations);
  // At four bytes a pixel, 4096 bytes make 1024 pixels.
  EXPECT_EQ(options.icon.rgba.size(), 4096u);
  ASSERT_FALSE(options.top_frame_scripts.empty());
  // Searching backwards from position 0 can match at the very start alone, so this is a test for a
  // prefix. The bootstrap script has to come first in the list.
  EXPECT_EQ(options.top_frame_scripts.front().rfind("(function () {\n  window.__TM_DESKTOP__", 0), 0u);
}

// A setup failure doesn't surface from the build, which has already succeeded. It shows as exit
// code 1 once ready has fired.
TEST(Startup, FailedWindowCreationEndsTheLoopWithAnError) {
  auto s = build(config::app_config());
  s.backend->fail_create_window("no display");
  s.backend->fire_ready();
  EXPECT_EQ(s.backend->exit_code(), 1);
}

TEST(Startup, CloseRequestHidesTheWindowAndKeepsIt) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  auto main = s.backend->fake_window("main");
  // Drops the calls made during setup, so the count of "hide" below covers the close request
  // alone.
  main->clear_calls();
  shell::WindowEvent close;
  close.kind = shell::WindowEventKind::CloseRequested;
  close.label = "main";
  s.backend->fire_window_event(close);
  // The handler answers through the event itself, which is why the flag is read from the object
  // that was passed in. Without it the window would be closed instead of kept.
  EXPECT_TRUE(close.prevent_close);
  auto calls = main->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "hide");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "hide"), 1);
  EXPECT_FALSE(main->state().visible);
  // Hiding the last visible window must not end the app.
  EXPECT_FALSE(s.backend->exit_code().has_value());
}

// Preventing the close doesn't depend on the hide succeeding. If it did, a failed hide would let
// the window be closed.
TEST(Startup, CloseRequestStillPreventedWhenHidingFails) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  s.backend->fake_window("main")->fail_operation("hide");
  shell::WindowEvent close;
  close.kind = shell::WindowEventKind::CloseRequested;
  close.label = "main";
  s.backend->fire_window_event(close);
  EXPECT_TRUE(close.prevent_close);
}

TEST(Startup, OtherWindowEventsAreLeftAlone) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  auto main = s.backend->fake_window("main");
  main->clear_calls();
  shell::WindowEvent moved;
  moved.kind = shell::WindowEventKind::Moved;
  moved.label = "main";
  s.backend->fire_window_event(moved);
  EXPECT_FALSE(moved.prevent_close);
  // Other calls are tolerated here; what matters is that a move is never answered by hiding.
  for (const auto& call : main->calls()) EXPECT_NE(call, "hide");
}

TEST(Startup, ReopenShowsUnminimisesAndFocusesInOrder) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  auto main = s.backend->fake_window("main");
  main->clear_calls();
  // Calls the run event handler directly, since no loop is running in this test.
  on_run_event(*s.app, shell::RunEvent::Reopen);
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

// The fake records an operation even when it is set to fail, so the expected list is the same as
// for a success. It shows that set_focus is still tried after two failures.
TEST(Startup, ShowMainWindowGoesOnAfterEachFailure) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  auto main = s.backend->fake_window("main");
  main->fail_operation("show");
  main->fail_operation("unminimize");
  main->clear_calls();
  window::show_main_window(*s.app);
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST(Startup, ShowMainWindowWithoutWindowDoesNothing) {
  auto s = build(config::app_config());
  window::show_main_window(*s.app);  // no window yet: no crash, no call
  EXPECT_EQ(s.backend->fake_window("main"), nullptr);
}

TEST(Startup, ShowMainWindowFromAnotherThreadIsCarriedOut) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  auto main = s.backend->fake_window("main");
  main->clear_calls();
  std::thread worker([&] { window::show_main_window(*s.app); });
  // Joining first makes it certain that the worker has finished before its calls are read. They
  // must therefore be recorded by the time show_main_window has returned.
  worker.join();
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

// Definitions are found by label, so renaming the first one leaves none for "main". The build
// still succeeds; the first setup step finds the gap, stores the reason in the app and ends with
// code 1.
TEST(Startup, MissingMainDefinitionFailsTheSetup) {
  config::Config without_main = config::build_config();
  without_main.windows.front().label = "other";
  auto s = build(without_main);
  s.backend->fire_ready();
  EXPECT_EQ(s.backend->exit_code(), 1);
  EXPECT_EQ(s.app->setup_failure(), "the configuration must describe the \"main\" window");
  EXPECT_EQ(build_failure_text(*s.app->setup_failure()),
            "error while building Tallowmere: the configuration must describe the \"main\" window");
  EXPECT_EQ(s.backend->tray(), nullptr) << "the setup stops at the failed step";
}

TEST(Startup, SetupInstallsTheMenuBarAndTheMenuHookDispatches) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  const auto& bar = s.backend->menu_bar();
  ASSERT_EQ(bar.items.size(), 4u);
  EXPECT_EQ(bar.items[2].label, "View");
  auto main = s.backend->fake_window("main");
  main->clear_calls();
  // The id goes through the menu hook that the builder installed, so this covers the wiring as
  // well as the menu itself.
  s.backend->fire_menu_event("menu-back");
  EXPECT_EQ(main->calls(), std::vector<std::string>{"eval history.back()"});
}

TEST(Startup, FailedMenuBarEndsTheSetup) {
  auto s = build(config::app_config());
  s.backend->fail_menu_bar("no menus");
  s.backend->fire_ready();
  EXPECT_EQ(s.backend->exit_code(), 1);
}

TEST(Startup, SetupCreatesTheWindowThenTheTrayThenTheMenuBar) {
  auto s = build(config::app_config());
  s.backend->fire_ready();
  std::vector<std::string> setup;
  // Keeps just the creation events and the menu bar, so unrelated backend events don't affect the
  // comparison.
  for (const auto& e : s.backend->events()) {
    if (e.rfind("create_", 0) == 0 || e == "set_menu_bar") setup.push_back(e);
  }
  EXPECT_EQ(setup, (std::vector<std::string>{"create_window main", "create_tray main-tray", "set_menu_bar"}));
  auto tray = s.backend->tray();
  ASSERT_TRUE(tray);
  ASSERT_EQ(tray->options().menu.items.size(), 5u);
  // The launch-at-login item is stored for the dispatcher.
  auto item = s.app->state<autostart::AutostartItem>();
  ASSERT_TRUE(item);
  // Index 2 of the tray's five entries is the launch-at-login item. The stored item has to carry
  // the same mark as that entry, or the dispatcher would be working on a different one.
  EXPECT_EQ(item->mark, tray->options().menu.items[2].mark);
}

TEST(Startup, FailedTrayEndsTheSetup) {
  auto s = build(config::app_config());
  s.backend->fail_tray("no status area");
  s.backend->fire_ready();
  EXPECT_EQ(s.backend->exit_code(), 1);
  // The tray step comes before the menu bar step, so a tray failure must leave the bar empty.
  EXPECT_TRUE(s.backend->menu_bar().items.empty());
}

TEST(Startup, BuildFailureText) {
  EXPECT_EQ(build_failure_text("no display"), "error while building Tallowmere: no display");
}

}  // namespace
}  // namespace tallowmere::startup
