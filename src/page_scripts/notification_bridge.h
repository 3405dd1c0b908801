// The page side of the notification component: replaces the page's
// Notification interface with one that forwards to the shell.
#pragma once

#include <string>

namespace tallowmere::page_scripts {

// The bridge script, run in the top frame at document start, after the
// command channel's helper (window.__TM_IPC__) and before the page's scripts.
const std::string& notification_bridge_script();

}  // namespace tallowmere::page_scripts
