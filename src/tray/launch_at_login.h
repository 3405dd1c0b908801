// The tray's side of launch at login: the check used for the mark, and the
// toggle run when the user chooses the item.
#pragma once

#include "shell/app.h"

namespace tallowmere::tray {

// is_enabled() of the launch-at-login component, an error (or no component)
// counted as false.
bool launch_at_login_check(shell::App& app);

// The mark was already flipped by the shell: it is the state the user asks
// for. Enables or disables accordingly; after a failure the mark is set back
// to the real registration.
void toggle_launch_at_login(shell::App& app);

}  // namespace tallowmere::tray
