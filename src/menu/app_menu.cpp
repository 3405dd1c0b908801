/*
 * Describes the menu bar as plain data and hands it to the desktop backend. Standard items name an
 * action from a fixed set, while custom ones carry an id and, in some cases, a keyboard shortcut.
 * Building the description needs only the configuration, so it can be examined without a running
 * app.
 */
#include "src/menu/app_menu.h"

#include "src/menu/menu_ids.h"

namespace tallowmere::menu {

using shell::MenuItem;
using shell::StandardItem;

shell::Menu build_app_menu(const config::Config& config) {
  shell::AboutInfo about;
  about.name = config.product_name;
  about.version = config.version;
  about.website = config::ORIGIN;

  std::vector<MenuItem> product = {
      MenuItem::about_item("About " + config.product_name, about),
      MenuItem::custom(kCheckUpdates, "Check for Updates\u2026"),
      MenuItem::separator(),
      MenuItem::standard_item(StandardItem::Hide),
      MenuItem::standard_item(StandardItem::HideOthers),
      MenuItem::standard_item(StandardItem::ShowAll),
      MenuItem::separator(),
      MenuItem::standard_item(StandardItem::Quit),
  };
  std::vector<MenuItem> edit = {
      MenuItem::standard_item(StandardItem::Undo),
      MenuItem::standard_item(StandardItem::Redo),
      MenuItem::separator(),
      MenuItem::standard_item(StandardItem::Cut),
      MenuItem::standard_item(StandardItem::Copy),
      MenuItem::standard_item(StandardItem::Paste),
      MenuItem::standard_item(StandardItem::SelectAll),
  };
  // The ids tie these items to the handling of menu events: a label can change freely, an id only
  // together with its handler.
  std::vector<MenuItem> view = {
      MenuItem::custom(kBack, "Back", "CmdOrCtrl+["),
      MenuItem::custom(kForward, "Forward", "CmdOrCtrl+]"),
      MenuItem::separator(),
      MenuItem::custom(kReload, "Reload", "CmdOrCtrl+R"),
      MenuItem::separator(),
      MenuItem::custom(kLock, "Lock Screen", "CmdOrCtrl+Shift+L"),
  };
  std::vector<MenuItem> window = {
      MenuItem::standard_item(StandardItem::Minimize),
      MenuItem::standard_item(StandardItem::CloseWindow),
  };

  shell::Menu bar;
  // The lists are moved out here, so an addition to a submenu has to go in above.
  bar.items = {
      MenuItem::submenu(config.product_name, std::move(product)),
      MenuItem::submenu("Edit", std::move(edit)),
      MenuItem::submenu("View", std::move(view)),
      MenuItem::submenu("Window", std::move(window)),
  };
  return bar;
}

// A failure of the backend is returned as it is, and run_setup then stops.
Status install_app_menu(shell::App& app, const config::Config& config) {
  return app.backend().set_menu_bar(build_app_menu(config));
}

}  // namespace tallowmere::menu
