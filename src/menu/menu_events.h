// The menu-event hook: the one dispatcher of every custom item of the menu
// bar and of the status-bar menu, by id.
#pragma once

#include <string>

#include "shell/app.h"

namespace tallowmere::menu {

void dispatch_menu_event(shell::App& app, const std::string& id);

// Runs a script in the main window's page without waiting; nothing when there
// is no main window, a failure ignored. The window is not shown.
void run_in_main_page(shell::App& app, const char* script);

// Reloads the main window's page when it is on the hosted application;
// otherwise (offline page, foreign page, no answer) loads the origin's root.
void reload_or_return(shell::App& app);

// The window's Back, Forward and Reload shortcuts and mouse buttons do what
// the View menu's items of the same names do.
void add_navigation_shortcuts(shell::App& app, shell::WebViewHooks& hooks);

}  // namespace tallowmere::menu
