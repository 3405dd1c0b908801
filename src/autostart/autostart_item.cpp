/*
 * Reads and changes launch at login through the app's AutostartService and keeps the menu's check
 * mark in step with it. The mark is the input of a toggle, and is written only when the change
 * fails.
 */
#include "src/autostart/autostart_item.h"

#include "lib/diag.h"
#include "services/autostart/autostart_service.h"

namespace tallowmere::autostart {

bool autostart_check(shell::App& app) {
  auto* autostart = app.service<AutostartService>();
  if (autostart == nullptr) return false;
  return autostart->is_enabled().value_or(false);
}

void toggle_autostart(shell::App& app) {
  auto item = app.state<AutostartItem>();
  if (!item || !item->mark) return;
  const bool wanted = item->mark->checked();
  auto* autostart = app.service<AutostartService>();
  Status changed = autostart == nullptr ? Status(fail("launch at login is not available"))
                                        : (wanted ? autostart->enable() : autostart->disable());
  if (changed) {
    diag("autostart: {}", wanted ? "enabled" : "disabled");
    return;
  }
  diag("autostart: failed to change: {}", changed.error().message);
  // Asks the service again instead of flipping the mark back, so the mark shows what is registered
  // now.
  item->mark->set(autostart_check(app));
}

}  // namespace tallowmere::autostart
