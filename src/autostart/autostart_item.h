// The program's side of launch at login: the check item's state, the check
// used for its mark, and the toggle run when the user chooses the item. The
// tray shows the item; the menu dispatcher runs the toggle.
#pragma once

#include <memory>

#include "shell/app.h"
#include "shell/menu.h"

namespace tallowmere::autostart {

// The launch-at-login check item, kept as application state so the menu
// dispatcher can read and set its mark.
struct AutostartItem {
  std::shared_ptr<shell::CheckMark> mark;
};

// is_enabled() of the launch-at-login component, an error (or no component)
// counted as false.
bool autostart_check(shell::App& app);

// The mark was already flipped by the shell: it is the state the user asks
// for. Enables or disables accordingly; after a failure the mark is set back
// to the real registration.
void toggle_autostart(shell::App& app);

}  // namespace tallowmere::autostart
