/*
 * Sends menu ids and window shortcuts to the menu actions and checks the exact calls that reach
 * the main window. Each small world holds an app whose menu hook is dispatch_menu_event, attached
 * to a fake backend; firing an id there runs the action at once. Page commands act on the window
 * as it is, reload first asks for the current address, and quitting goes through an orderly exit.
 */
#include "src/menu/menu_events.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "config/origin.h"
#include "shell/fake/fake_backend.h"

namespace tallowmere::menu {
namespace {

using shell::fake::FakeBackend;
using shell::fake::FakeWindow;
using Calls = std::vector<std::string>;

// Tells on stderr that the exit clean-up reached the services.
class ExitWitness final : public shell::Service {
 public:
  std::string_view name() const override { return "exit-witness"; }
  void on_run_event(shell::App&, shell::RunEvent event) override {
    // Written to stderr because the death test runs in a child process, where a flag kept in
    // memory would be lost to the parent.
    if (event == shell::RunEvent::Exit) std::fputs("exit clean-up ran\n", stderr);
  }
};

// Tests over several rows make a new one per row, so no recorded call or exit code carries over.
// It starts without a window, which the test for a missing main window relies on.
struct World {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::unique_ptr<shell::App> app;

  World() {
    shell::AppBuilder builder;
    builder.service(std::make_unique<ExitWitness>());
    builder.on_menu_event(dispatch_menu_event);
    auto built = builder.build(backend);
    EXPECT_TRUE(built.ok());
    app = std::move(*built);
    backend->attach(*app);
  }

  // Creates the window directly on the backend, without the startup sequence, and clears its calls
  // so that tests see just what their own action causes.
  std::shared_ptr<FakeWindow> open_main(const std::string& url) {
    shell::WindowOptions options;
    options.label = "main";
    options.url = url;
    EXPECT_TRUE(backend->create_window(options).ok());
    auto main = backend->fake_window("main");
    main->clear_calls();
    return main;
  }
};

const std::string kAppPage = config::ORIGIN + "/dashboard";
const std::string kRoot = config::ORIGIN + "/";

TEST(MenuEvents, DispatchTable) {
  struct Row {
    std::string id;
    Calls calls;
  };
  const Row rows[] = {
      {"menu-back", {"eval history.back()"}},
      {"menu-forward", {"eval history.forward()"}},
      {"menu-lock", {"eval window.dispatchEvent(new CustomEvent('tm:lock'))"}},
      {"menu-reload", {"current_url", "reload"}},
      {"tray-open", {"show", "unminimize", "set_focus"}},
      {"tray-autostart", {}},  // no launch-at-login item stored: nothing
      {"menu-unknown", {}},
      {"Menu-Back", {}},
      {"menu-back ", {}},
      {"", {}},
  };
  // Ids must match exactly: "Menu-Back" and "menu-back " with a trailing space do nothing, as does
  // an unknown or empty id. None of the rows may end the app.
  for (const auto& row : rows) {
    World w;
    auto main = w.open_main(kAppPage);
    w.backend->fire_menu_event(row.id);
    EXPECT_EQ(main->calls(), row.calls) << "id \"" << row.id << "\"";
    EXPECT_FALSE(w.backend->exit_code().has_value()) << row.id;
  }
}

TEST(MenuEvents, PageCommandsActOnAHiddenWindowWithoutShowingIt) {
  for (const char* id : {"menu-back", "menu-forward", "menu-lock", "menu-reload"}) {
    World w;
    auto main = w.open_main(kAppPage);
    ASSERT_TRUE(main->hide().ok());
    // The hide above is itself recorded, so it is cleared before the action is fired.
    main->clear_calls();
    w.backend->fire_menu_event(id);
    EXPECT_FALSE(main->state().visible) << id;
    for (const auto& call : main->calls()) {
      EXPECT_TRUE(call != "show" && call != "set_focus" && call != "unminimize") << id << ": " << call;
    }
  }
}

TEST(MenuEvents, ReloadOrReturn) {
  struct Row {
    std::string current;
    Calls calls;
  };
  const Row rows[] = {
      {kAppPage, {"current_url", "reload"}},
      {"https://app." + config::APP_DOMAIN + "/dashboard", {"current_url", "reload"}},
      {"https://deep.sub." + config::APP_DOMAIN + "/about", {"current_url", "reload"}},
      {"http://" + config::APP_DOMAIN + ":8080/x", {"current_url", "reload"}},
      {config::ORIGIN + "/pricing", {"current_url", "reload"}},  // marketing pages are on the app host too
      {"https://not" + config::APP_DOMAIN + "/", {"current_url", "navigate " + kRoot}},
      {"https://" + config::APP_DOMAIN + ".evil.test/", {"current_url", "navigate " + kRoot}},
      {"https://foreign.test/page", {"current_url", "navigate " + kRoot}},
      {"data:text/html,%3Ch1%3EOffline%3C%2Fh1%3E", {"current_url", "navigate " + kRoot}},
      {"about:blank", {"current_url", "navigate " + kRoot}},
      {"", {"current_url", "navigate " + kRoot}},
      {"not an address", {"current_url", "navigate " + kRoot}},
  };
  for (const auto& row : rows) {
    World w;
    auto main = w.open_main(row.current);
    reload_or_return(*w.app);
    EXPECT_EQ(main->calls(), row.calls) << row.current;
  }
}

// When the address can't be read, the action treats the page as foreign: it returns to the root
// and doesn't reload.
TEST(MenuEvents, ReloadOrReturnWithoutAnAnswerGoesToTheRoot) {
  World w;
  auto main = w.open_main(kAppPage);
  main->fail_operation("current_url");
  w.backend->fire_menu_event("menu-reload");
  EXPECT_EQ(main->calls(), (Calls{"current_url", "navigate " + kRoot}));
}

TEST(MenuEvents, FailuresAreIgnored) {
  World w;
  auto main = w.open_main(kAppPage);
  for (const char* op : {"eval", "reload", "navigate", "show", "unminimize"}) main->fail_operation(op);
  for (const char* id : {"menu-back", "menu-lock", "menu-reload", "tray-open"}) w.backend->fire_menu_event(id);
  // The fake records failed operations too, so the list shows what was tried. A failed reload is
  // not followed by a navigation to the root, and tray-open still reaches set_focus after two
  // failures.
  EXPECT_EQ(main->calls(), (Calls{"eval history.back()", "eval window.dispatchEvent(new CustomEvent('tm:lock'))",
                                  "current_url", "reload", "show", "unminimize", "set_focus"}));
}

TEST(MenuEvents, WithoutAMainWindowNothingHappens) {
  World w;
  for (const char* id : {"menu-back", "menu-forward", "menu-lock", "menu-reload", "tray-open"}) {
    w.backend->fire_menu_event(id);
  }
  // A missing window is no reason to exit, and the actions don't create one.
  EXPECT_FALSE(w.backend->exit_code().has_value());
  EXPECT_TRUE(w.backend->windows().empty());
}

TEST(MenuEvents, QuitAsksForAnOrderlyExitWithStatusZero) {
  World w;
  auto main = w.open_main(kAppPage);
  // Quitting starts from a hidden window, the state a close request leaves behind.
  ASSERT_TRUE(main->hide().ok());
  main->clear_calls();
  w.backend->fire_menu_event("tray-quit");
  EXPECT_EQ(w.backend->exit_code(), 0);
  // The page is asked first (here it lets go at once); the window's
  // visibility plays no part.
  EXPECT_EQ(main->calls(), Calls{"ask_page_to_close"});
}

TEST(MenuEventsDeathTest, QuitWhenTheLoopCannotBeToldCleansUpAndEndsWithZero) {
  World w;
  w.backend->set_exit_deliverable(false);
  // The statement runs in a child process, which must end with status 0 and have the witness's
  // line on its stderr. An exit that skipped the services would give the right status but fail on
  // the text.
  EXPECT_EXIT(w.backend->fire_menu_event("tray-quit"), ::testing::ExitedWithCode(0), "exit clean-up ran");
}

// The window's shortcuts and mouse buttons reach the same actions as the View
// menu's items; find and print are the window's own and do nothing here.
TEST(MenuEvents, NavigationShortcutsActAsTheViewMenu) {
  struct Row {
    shell::WindowShortcut shortcut;
    Calls calls;
  };
  const Row rows[] = {
      {shell::WindowShortcut::Back, {"eval history.back()"}},
      {shell::WindowShortcut::Forward, {"eval history.forward()"}},
      {shell::WindowShortcut::Reload, {"current_url", "reload"}},
      {shell::WindowShortcut::Find, {}},
      {shell::WindowShortcut::Print, {}},
  };
  for (const auto& row : rows) {
    World w;
    shell::WebViewHooks hooks;
    add_navigation_shortcuts(*w.app, hooks);
    ASSERT_TRUE(hooks.on_navigation_shortcut);
    auto main = w.open_main(kAppPage);
    // The window is handed to the hook as an argument, so the hooks can be added before any window
    // is open.
    hooks.on_navigation_shortcut(*main, row.shortcut);
    EXPECT_EQ(main->calls(), row.calls) << static_cast<int>(row.shortcut);
  }
}

}  // namespace
}  // namespace tallowmere::menu
