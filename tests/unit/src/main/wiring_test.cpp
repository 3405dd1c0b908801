/*
 * Follows links and launcher tokens from a program's arguments to the main window, both for a
 * second launch handed to a running app and for the app's own start. The second-launch tests use a
 * fake app with a window already open, and those that check links begin the deep-link intake
 * before handing over the arguments. The last test builds the complete startup sequence instead,
 * and also covers the navigation policy and the life of the single-instance socket.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "src/main/startup.h"
#include "src/navigation/deep_link_pages.h"
#include "src/navigation/second_launch.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::navigation {
namespace {

using Calls = std::vector<std::string>;
// The calls that bring the window forward without a launcher's token. The order counts, as the
// lists are compared element by element.
const Calls kShow = {"show", "unminimize", "set_focus"};

TEST(SecondLaunch, ShowsTheWindowThenDeliversTheLinksAmongTheArguments) {
  testing::FakeApp fake;
  auto main = fake.open_window("main", {});
  start_deep_link_intake(*fake.app);
  on_second_launch(*fake.app, {"/opt/Tallowmere/tallowmere", "tallowmere://tasks"}, "/home/u");
  EXPECT_EQ(main->calls(), (Calls{"show", "unminimize", "set_focus", "navigate https://tallowmere.test/tasks", "show",
                                  "unminimize", "set_focus"}));
  EXPECT_EQ(fake.app->deep_links().current(), (std::vector<std::string>{"tallowmere://tasks"}));
}

TEST(SecondLaunch, WithoutFurtherArgumentsOnlyShowsTheWindow) {
  testing::FakeApp fake;
  auto main = fake.open_window("main", {});
  start_deep_link_intake(*fake.app);
  on_second_launch(*fake.app, {"/opt/Tallowmere/tallowmere"}, "");
  EXPECT_EQ(main->calls(), kShow);
  // With no link there is no value at all, which is different from an empty list.
  EXPECT_FALSE(fake.app->deep_links().current().has_value());
}

// The run events a running loop reports while on_second_launch runs with these arguments.
std::vector<shell::RunEvent> run_events_of_second_launch(std::vector<std::string> arguments) {
  testing::FakeApp fake;
  fake.open_window("main", {});
  std::vector<shell::RunEvent> events;
  // Each event is recorded before it is acted on, so Ready always stands first. The captured
  // locals stay valid because run returns only once the posted exit has ended the loop.
  const int code = fake.app->run([&](shell::App& app, shell::RunEvent event) {
    events.push_back(event);
    if (event == shell::RunEvent::Ready) {
      on_second_launch(app, arguments, "");
      // Queued behind whatever the hand-off posted.
      app.post([&app] { app.exit(0); });
    }
  });
  EXPECT_EQ(code, 0);
  return events;
}

TEST(SecondLaunch, WithoutALinkItIsReportedAsTheReopenRunEvent) {
  using shell::RunEvent;
  EXPECT_EQ(run_events_of_second_launch({"/opt/Tallowmere/tallowmere"}),
            (std::vector<RunEvent>{RunEvent::Ready, RunEvent::Reopen, RunEvent::Exit}));
  // A token is not a link, so a launch that brings nothing else still counts as a reopen.
  EXPECT_EQ(run_events_of_second_launch({"/opt/Tallowmere/tallowmere", "--xdg-activation-token=t-42"}),
            (std::vector<RunEvent>{RunEvent::Ready, RunEvent::Reopen, RunEvent::Exit}));
  // A link is its own reason to come forward, not a reopen.
  EXPECT_EQ(run_events_of_second_launch({"/opt/Tallowmere/tallowmere", "tallowmere://tasks"}),
            (std::vector<RunEvent>{RunEvent::Ready, RunEvent::Exit}));
}

TEST(SecondLaunch, ALaunchersTokenBringsTheWindowForwardAndIsNoLink) {
  testing::FakeApp fake;
  auto main = fake.open_window("main", {});
  start_deep_link_intake(*fake.app);
  on_second_launch(*fake.app, {"/opt/Tallowmere/tallowmere", "tallowmere://tasks", "--xdg-activation-token=t-42"}, "");
  // The token is used first although it follows the link in the arguments. It takes the place of
  // set_focus in the first round; the link's own round then ends with set_focus as usual.
  EXPECT_EQ(main->calls(), (Calls{"show", "unminimize", "activate t-42", "navigate https://tallowmere.test/tasks",
                                  "show", "unminimize", "set_focus"}));
  EXPECT_EQ(fake.app->deep_links().current(), (std::vector<std::string>{"tallowmere://tasks"}));
}

TEST(SecondLaunch, ATokenAloneOnlyShowsTheWindow) {
  testing::FakeApp fake;
  auto main = fake.open_window("main", {});
  start_deep_link_intake(*fake.app);
  on_second_launch(*fake.app, {"/opt/Tallowmere/tallowmere", "--xdg-activation-token=t-42"}, "");
  EXPECT_EQ(main->calls(), (Calls{"show", "unminimize", "activate t-42"}));
  EXPECT_FALSE(fake.app->deep_links().current().has_value());
}

TEST(NavigationWiring, MainWindowGetsThePolicyAndTheStartLinkIsOpened) {
  tallowmere::testing::TempFolder dir{"tm-wiring"};
  startup::LaunchContext launch;
  launch.arguments = {"/opt/Tallowmere/tallowmere", "tallowmere://settings/profile?tab=2#top"};
  // A path inside the temporary folder, so the existence checks below can concern no other
  // instance's socket.
  launch.single_instance_socket = (dir.path() / "si.sock").string();
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  auto built = startup::make_builder(config::app_config(), launch).build(backend);
  ASSERT_TRUE(built.ok());
  auto app = std::move(*built);
  backend->attach(*app);
  EXPECT_EQ(app->service_names().front(), "single-instance");
  // The socket is there as soon as the build is done, before ready has fired.
  EXPECT_TRUE(std::filesystem::exists(launch.single_instance_socket));

  backend->fire_ready();
  auto main = backend->fake_window("main");
  ASSERT_TRUE(main);
  const Calls calls = main->calls();
  // The part after the scheme becomes the path, and the query and fragment are kept:
  // settings/profile?tab=2#top arrives whole.
  auto navigated = std::find(calls.begin(), calls.end(), "navigate https://tallowmere.test/settings/profile?tab=2#top");
  ASSERT_NE(navigated, calls.end());
  // The search begins at the navigation, so showing the window earlier in the setup can't satisfy
  // it.
  EXPECT_TRUE(std::search(navigated, calls.end(), kShow.begin(), kShow.end()) != calls.end());

  // The hooks are the policy's: refused addresses are cancelled, marketing pages sent on.
  EXPECT_FALSE(main->fire_navigation("file:///etc/hostname"));
  EXPECT_FALSE(main->fire_navigation("tallowmere://tasks"));
  main->clear_calls();
  main->fire_page_load(shell::LoadPhase::Started, "https://tallowmere.test/pricing");
  // The marketing page is replaced when its load starts, by a single navigation to /desktop.
  EXPECT_EQ(main->calls(), Calls{"navigate https://tallowmere.test/desktop"});

  // Addresses for the system go to the opener through the backend, which
  // starts it without waiting; the argument vector reaches no shell.
  EXPECT_FALSE(
      main->fire_navigation(shell::NavigationRequest{"mailto:someone@example.test?subject=Hi there", true, {}, false}));
  EXPECT_EQ(backend->started_programs(),
            (std::vector<std::vector<std::string>>{{"xdg-open", "mailto:someone@example.test?subject=Hi%20there"}}));

  // The exit clean-up removes the socket file; the app object still exists when this is checked.
  app->run_exit_cleanup();
  EXPECT_FALSE(std::filesystem::exists(launch.single_instance_socket));
}

}  // namespace
}  // namespace tallowmere::navigation
