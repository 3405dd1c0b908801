/*
 * Gathers the text of both bridge scripts into a new vector, notifications before dialogs.
 */
#include "src/page_scripts/component_scripts.h"

#include "src/page_scripts/dialog_bridge.h"
#include "src/page_scripts/notification_bridge.h"

namespace tallowmere::page_scripts {

std::vector<std::string> component_scripts() { return {notification_bridge_script(), dialog_bridge_script()}; }

}  // namespace tallowmere::page_scripts
