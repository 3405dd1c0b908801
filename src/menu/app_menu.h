// The application menu: the menu bar's four submenus (the product's, Edit,
// View, Window) as a backend-neutral model, and its installation at setup.
#pragma once

#include "config/config.h"
#include "lib/result.h"
#include "shell/app.h"
#include "shell/menu.h"

namespace tallowmere::menu {

// The menu bar model. The product submenu keeps every standard item; a
// backend leaves out those that mean nothing on its desktop.
shell::Menu build_app_menu(const config::Config& config);

// Builds the menu bar and installs it; a failure ends the setup.
Status install_app_menu(shell::App& app, const config::Config& config);

}  // namespace tallowmere::menu
