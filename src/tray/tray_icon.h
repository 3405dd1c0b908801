// The status-bar icon: a left click brings the main window to the front, its
// menu opens the window, switches launch at login and quits.
#pragma once

#include <memory>

#include "config/config.h"
#include "lib/result.h"
#include "shell/app.h"
#include "shell/menu.h"

namespace tallowmere::tray {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kTrayTooltip = "Tallowmere";

// The status-bar menu; the check item starts with the given mark.
shell::Menu build_tray_menu(bool launch_at_login);

// Creates the icon with its menu and stores the launch-at-login item. A
// missing default window icon ends the process.
Status create_tray(shell::App& app, const config::Config& config);

// The click hook: a left click released shows the main window.
void handle_tray_click(shell::App& app, const shell::TrayClick& click);

}  // namespace tallowmere::tray
