/*
 * Reads and changes the launch-at-login setting through the autostart service and keeps the menu
 * item's mark in step with it. Without the service the setting reads as off and a change counts as
 * failed.
 */
#include "src/launch_at_login/launch_at_login.h"

#include "lib/diag.h"
#include "services/autostart/autostart_service.h"

namespace tallowmere::launch_at_login {

bool launch_at_login_check(shell::App& app) {
  auto* autostart = app.service<services::AutostartService>();
  if (autostart == nullptr) return false;
  return autostart->is_enabled().value_or(false);
}

void toggle_launch_at_login(shell::App& app) {
  auto item = app.state<LaunchAtLoginItem>();
  if (!item || !item->mark) return;
  // The mark must already show the user's new choice, as it decides the direction.
  const bool wanted = item->mark->checked();
  auto* autostart = app.service<services::AutostartService>();
  Status changed = autostart == nullptr ? Status(fail("launch at login is not available"))
                                        : (wanted ? autostart->enable() : autostart->disable());
  if (changed) {
    diag("autostart: {}", wanted ? "enabled" : "disabled");
    return;
  }
  diag("autostart: failed to change: {}", changed.error().message);
  // Reads the setting afresh, so that the mark does not keep a choice that failed.
  item->mark->set(launch_at_login_check(app));
}

}  // namespace tallowmere::launch_at_login
