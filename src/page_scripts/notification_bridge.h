// The page side of the notification component: replaces the page's
// Notification interface with one that forwards to the shell, and the
// scripts through which the shell reports a notification's events to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallowmere::page_scripts {

// The bridge script, run in the top frame at document start, after the
// command channel's helper (window.__TM_IPC__) and before the page's scripts.
const std::string& notification_bridge_script();

enum class NotificationEventType { Show, Click, Close, Error };

// The script that fires `type` on the page's Notification object named
// (document, id) by the bridge, when that document is the one loaded; in any
// other document it does nothing. `document` is a name the options reader
// accepted (letters, digits, '-', '_').
std::string notification_event_script(std::string_view document, std::uint32_t id, NotificationEventType type);

}  // namespace tallowmere::page_scripts
