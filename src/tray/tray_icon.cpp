/*
 * Builds the status-bar menu and creates the icon through the backend. The launch-at-login state
 * is read first, so the check item starts with the right mark. That mark is kept aside and stored
 * with the application once the icon exists.
 */
#include "src/tray/tray_icon.h"

#include "src/autostart/autostart_item.h"
#include "src/menu/menu_ids.h"
#include "src/window/main_window.h"

namespace tallowmere::tray {

using shell::MenuItem;

shell::Menu build_tray_menu(bool launch_at_login) {
  shell::Menu menu;
  menu.items = {
      MenuItem::custom(menu::kTrayOpen, "Open Tallowmere"),
      MenuItem::separator(),
      MenuItem::check(menu::kTrayAutostart, "Launch at login", launch_at_login),
      MenuItem::separator(),
      MenuItem::custom(menu::kTrayQuit, "Quit Tallowmere"),
  };
  return menu;
}

void handle_tray_click(shell::App& app, const shell::TrayClick& click) {
  // Button and state are both tested, so a press without its release, or another button, does not
  // show the window.
  if (click.kind == shell::ClickKind::Click && click.button == shell::MouseButton::Left &&
      click.state == shell::ButtonState::Up) {
    window::show_main_window(app);
  }
}

Status create_tray(shell::App& app, const config::Config& config) {
  shell::Menu menu = build_tray_menu(autostart::autostart_check(app));
  // Index 2 is the check item, after the open item (0) and a separator (1); a change of the menu's
  // order must change this index too. The mark is taken before the menu is moved away below.
  auto mark = menu.items[2].mark;

  if (!config.default_window_icon) {
    return fail(
        "the tray icon is the default window icon, which the bundle icon of the configuration provides; "
        "the configuration has none");
  }
  shell::TrayOptions options;
  options.id = kTrayId;
  options.icon = *config.default_window_icon;
  options.tooltip = kTrayTooltip;
  options.menu = std::move(menu);
  options.menu_on_left_click = false;
  shell::App* owner = &app;
  options.on_click = [owner](const shell::TrayClick& click) { handle_tray_click(*owner, click); };
  auto created = app.backend().create_tray(options);
  if (!created) return fail(created.error());

  app.manage(std::make_shared<autostart::AutostartItem>(autostart::AutostartItem{std::move(mark)}));
  return {};
}

}  // namespace tallowmere::tray
