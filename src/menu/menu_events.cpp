/*
 * Turns menu item ids into actions on the main window, the updater or the autostart setting. The
 * webview's shortcut hook feeds the same dispatcher, so a key and its menu item cannot drift
 * apart. Page commands look the window up afresh on every call and do nothing when it is absent.
 */
#include "src/menu/menu_events.h"

#include "config/origin.h"
#include "lib/diag.h"
#include "lib/url.h"
#include "src/autostart/autostart_item.h"
#include "src/menu/menu_ids.h"
#include "src/navigation/address.h"
#include "src/updater/update_tasks.h"
#include "src/window/leave_page.h"
#include "src/window/main_window.h"

namespace tallowmere::menu {

void run_in_main_page(shell::App& app, const char* script) {
  auto main = app.window(window::kMainLabel);
  if (!main) return;
  ignore(main->eval(script));
}

void reload_or_return(shell::App& app) {
  auto main = app.window(window::kMainLabel);
  if (!main) return;
  auto current = main->current_url();
  // A reload of the offline page, a data address without a domain host, would only show it again,
  // so such a page falls through to the origin's root.
  if (current) {
    auto address = url::Url::parse(*current);
    if (address && navigation::is_app_host(*address)) {
      ignore(main->reload());
      return;
    }
  }
  auto root = url::Url::parse(config::ORIGIN);
  if (root) ignore(main->navigate(root->href()));
}

void add_navigation_shortcuts(shell::App& app, shell::WebViewHooks& hooks) {
  // The hook outlives this call and keeps a plain pointer, so the application must outlive the
  // hooks.
  shell::App* target = &app;
  hooks.on_navigation_shortcut = [target](shell::Window&, shell::WindowShortcut shortcut) {
    switch (shortcut) {
      case shell::WindowShortcut::Back:
        dispatch_menu_event(*target, kBack);
        break;
      case shell::WindowShortcut::Forward:
        dispatch_menu_event(*target, kForward);
        break;
      case shell::WindowShortcut::Reload:
        dispatch_menu_event(*target, kReload);
        break;
      default:
        break;
    }
  };
}

// Ids are compared by text; an unknown one is logged and otherwise ignored.
void dispatch_menu_event(shell::App& app, const std::string& id) {
  diag("menu: {}", id);
  if (id == kCheckUpdates) {
    updater::flow::spawn_manual_update_check(app);
  } else if (id == kBack) {
    run_in_main_page(app, kBackScript);
  } else if (id == kForward) {
    run_in_main_page(app, kForwardScript);
  } else if (id == kReload) {
    reload_or_return(app);
  } else if (id == kLock) {
    run_in_main_page(app, kLockScript);
  } else if (id == kTrayOpen) {
    window::show_main_window(app);
  } else if (id == kTrayQuit) {
    window::quit_asking_page(app);
  } else if (id == kTrayAutostart) {
    autostart::toggle_autostart(app);
  }
}

}  // namespace tallowmere::menu
