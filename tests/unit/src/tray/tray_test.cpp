/*
 * Checks the tray icon, its menu and the launch-at-login item against a fake backend and a real
 * folder on disk. create_tray builds the menu and stores the check item in the app's state; a
 * click goes to the main window, while a menu event goes through the dispatcher to the autostart
 * service, which writes or removes the desktop entry. The mark is shared between the menu and the
 * stored item, and after a failed change it must again show what is really registered.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "services/autostart/autostart_service.h"
#include "shell/fake/fake_backend.h"
#include "src/autostart/autostart_item.h"
#include "src/menu/menu_events.h"
#include "src/tray/tray_icon.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::tray {
namespace {

using autostart::AutostartItem;
using autostart::toggle_autostart;

using shell::MenuItem;
using shell::fake::FakeBackend;
using testing::TempFolder;
using testing::write_text;
using Calls = std::vector<std::string>;

// The app with the launch-at-login component in a temporary home, and a
// main window.
struct World {
  // Has to stay the first member: entry is built from it, and members are initialised in the order
  // they are declared. It is also destroyed last, after the app that uses the folder.
  TempFolder temp;
  std::string entry = temp / "home/.config/autostart/test.tallowmere.desktop.desktop";
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::unique_ptr<shell::App> app;

  // The entry is written before the app is built, so it looks like a registration left by an
  // earlier run. Its content plays no part in registered(), which looks only for the path.
  explicit World(bool registered = false) {
    write_text(temp / "bin/tallowmere", "binary");
    if (registered) write_text(entry, "registered before the start");
    autostart::AutostartSettings settings;
    settings.app_name = "Tallowmere";
    settings.identifier = "test.tallowmere.desktop";
    settings.app_path = temp / "bin/tallowmere";
    settings.profile = platform::OsProfile::Linux;
    // HOME is the only variable given, so the service must arrive at the same .config/autostart
    // path as entry and stays out of the real user's home.
    settings.environment = testing::fixed_environment({{"HOME", temp / "home"}});
    shell::AppBuilder builder;
    builder.service(std::make_unique<autostart::AutostartService>(std::move(settings)));
    // Without this dispatcher the fired menu events would not reach the autostart toggle.
    builder.on_menu_event(menu::dispatch_menu_event);
    auto built = builder.build(backend);
    EXPECT_TRUE(built.ok());
    app = std::move(*built);
    backend->attach(*app);
    shell::WindowOptions options;
    options.label = "main";
    EXPECT_TRUE(backend->create_window(options).ok());
  }

  // Null until create_tray has stored the item, which the failure test below relies on.
  std::shared_ptr<shell::CheckMark> mark() {
    auto item = app->state<AutostartItem>();
    return item ? item->mark : nullptr;
  }
  // The user chooses the check item: the shell flips the mark, then reports.
  void choose_launch_at_login() {
    // Needs a tray that was created, as the mark is used without a null check. The handler then
    // finds the mark already at the state the user wants.
    auto m = mark();
    m->set_from_user(!m->checked());
    backend->fire_menu_event("tray-autostart");
  }
  bool registered() const { return std::filesystem::exists(entry); }
};

TEST(Tray, IconAndMenu) {
  World w;
  ASSERT_TRUE(create_tray(*w.app, config::app_config()).ok());
  auto tray = w.backend->tray();
  ASSERT_TRUE(tray);
  const auto& o = tray->options();
  EXPECT_EQ(o.id, "main-tray");
  EXPECT_EQ(o.tooltip, "Tallowmere");
  // A left click is kept for showing the window, so it must not open the menu.
  EXPECT_FALSE(o.menu_on_left_click);
  const auto& icon = *config::app_config().default_window_icon;
  EXPECT_EQ(o.icon.width, icon.width);
  EXPECT_EQ(o.icon.height, icon.height);
  EXPECT_EQ(o.icon.rgba, icon.rgba);

  const auto& items = o.menu.items;
  // Stops the test here on a wrong count, since the lines below index the items directly.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind, MenuItem::Kind::Custom);
  EXPECT_EQ(items[0].id, "tray-open");
  EXPECT_EQ(items[0].label, "Open Tallowmere");
  EXPECT_EQ(items[1].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(items[2].kind, MenuItem::Kind::Check);
  EXPECT_EQ(items[2].id, "tray-autostart");
  EXPECT_EQ(items[2].label, "Launch at login");
  EXPECT_EQ(items[3].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(items[4].kind, MenuItem::Kind::Custom);
  EXPECT_EQ(items[4].id, "tray-quit");
  EXPECT_EQ(items[4].label, "Quit Tallowmere");
  for (const auto& item : items) {
    EXPECT_TRUE(item.enabled);
    EXPECT_TRUE(item.accelerator.empty());
  }
  // The stored item is the menu's own check item.
  EXPECT_EQ(w.mark(), items[2].mark);
}

// The mark is read from the registration on disk when the tray is made, in both states, and does
// not start from a fixed default.
TEST(Tray, InitialMarkFollowsTheRegistration) {
  for (bool registered : {false, true}) {
    World w(registered);
    ASSERT_TRUE(create_tray(*w.app, config::app_config()).ok());
    ASSERT_TRUE(w.mark());
    EXPECT_EQ(w.mark()->checked(), registered);
  }
}

TEST(Tray, OnlyALeftClickReleasedShowsTheWindow) {
  using shell::ButtonState;
  using shell::ClickKind;
  using shell::MouseButton;
  struct Row {
    shell::TrayClick click;
    bool shows;
  };
  // Each refused row differs from the accepted first one in a single field, so each condition is
  // tested by itself. Acting on Down as well as Up would show the window twice for one click.
  const Row rows[] = {
      {{ClickKind::Click, MouseButton::Left, ButtonState::Up}, true},
      {{ClickKind::Click, MouseButton::Left, ButtonState::Down}, false},
      {{ClickKind::Click, MouseButton::Right, ButtonState::Up}, false},
      {{ClickKind::Click, MouseButton::Middle, ButtonState::Up}, false},
      {{ClickKind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
      {{ClickKind::Enter, MouseButton::Left, ButtonState::Up}, false},
      {{ClickKind::Move, MouseButton::Left, ButtonState::Up}, false},
      {{ClickKind::Leave, MouseButton::Left, ButtonState::Up}, false},
  };
  for (const auto& row : rows) {
    World w;
    ASSERT_TRUE(create_tray(*w.app, config::app_config()).ok());
    auto main = w.backend->fake_window("main");
    // The window is hidden and minimised first, so a click has something to undo. Clearing the
    // calls afterwards leaves only those the click causes.
    ASSERT_TRUE(main->hide().ok());
    main->minimize().ok();
    main->clear_calls();
    w.backend->tray()->click(row.click);
    EXPECT_EQ(main->calls(), row.shows ? (Calls{"show", "unminimize", "set_focus"}) : Calls{})
        << static_cast<int>(row.click.kind) << "/" << static_cast<int>(row.click.button) << "/"
        << static_cast<int>(row.click.state);
  }
}

// The second choice starts from what the first one left, so the entry has to be really written
// before it can be removed.
TEST(Tray, ToggleRegistersAndUnregisters) {
  World w;
  ASSERT_TRUE(create_tray(*w.app, config::app_config()).ok());
  w.choose_launch_at_login();
  EXPECT_TRUE(w.mark()->checked());
  EXPECT_TRUE(w.registered());
  w.choose_launch_at_login();
  EXPECT_FALSE(w.mark()->checked());
  EXPECT_FALSE(w.registered());
}

TEST(Tray, AFailedChangeSetsTheMarkBackToTheRealState) {
  struct Row {
    const char* name;
    bool registered;
    // Runs after create_tray, so the mark starts out right and only the change itself fails.
    std::function<void(World&)> break_it;
  };
  // In the first case a plain file stands where the autostart folder should be, so no entry can be
  // created in it. In the second a folder has taken the entry's place and registered() still finds
  // the path, so the real state remains registered.
  const Row rows[] = {
      {"cannot write: the autostart folder is a file", false,
       [](World& w) { write_text(w.temp / "home/.config/autostart", "a file"); }},
      {"cannot remove: the entry is a folder", true,
       [](World& w) {
         std::filesystem::remove(w.entry);
         std::filesystem::create_directories(w.entry);
       }},
  };
  for (const auto& row : rows) {
    World w(row.registered);
    ASSERT_TRUE(create_tray(*w.app, config::app_config()).ok());
    row.break_it(w);
    std::vector<bool> shown;
    w.mark()->observe([&](bool checked) { shown.push_back(checked); });
    w.choose_launch_at_login();
    EXPECT_EQ(w.mark()->checked(), row.registered) << row.name;
    // One value is expected, since the user's own flip is not reported to the observer. With
    // registered false, the user sets true, the write fails, and the reset reports a single false.
    EXPECT_EQ(shown, std::vector<bool>{row.registered}) << row.name << ": the backend is told to show it";
  }
}

// The app is built without the autostart service, yet the menu still has its check item. Choosing
// it must neither crash nor leave a mark for something that never happened.
TEST(Tray, ToggleWithoutTheComponentSnapsBackToUnchecked) {
  auto backend = std::make_shared<FakeBackend>();
  auto app = shell::AppBuilder().build(backend);
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE(create_tray(**app, config::app_config()).ok());
  auto item = (*app)->state<AutostartItem>();
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->mark->checked());
  item->mark->set_from_user(true);
  toggle_autostart(**app);
  EXPECT_FALSE(item->mark->checked());
}

TEST(Tray, CreationFailureIsReportedAndNothingIsStored) {
  World w;
  w.backend->fail_tray("no status area");
  auto status = create_tray(*w.app, config::app_config());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "no status area");
  // The item goes into the app's state only once the tray exists; otherwise a mark would remain
  // that no menu shows.
  EXPECT_EQ(w.mark(), nullptr);
}

TEST(Tray, MissingDefaultIconFailsTheCreation) {
  World w;
  // Builds a configuration of its own, so taking the icon out leaves the shared one from
  // app_config() as it is.
  config::Config without_icon = config::build_config();
  without_icon.default_window_icon.reset();
  auto status = create_tray(*w.app, without_icon);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message,
            "the tray icon is the default window icon, which the bundle icon of the configuration provides; the "
            "configuration has none");
  // The icon is checked before the backend is asked for anything, so no half-made tray is left.
  EXPECT_EQ(w.backend->tray(), nullptr);
}

}  // namespace
}  // namespace tallowmere::tray
