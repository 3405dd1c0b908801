// The program's side of the page's notifications: how a page icon is fetched,
// and what a notification's events do to the window and the page.
//
// A click on a notification shows, un-minimises and focuses the main window
// (with the notification service's activation token), counts as the user's
// gesture when the window shows an app page (so that the page's reaction, a
// window.open of an app page, passes the popup rules) and fires "click" on
// the page's Notification object when the document that made it is still
// loaded. Show, close and error go to that object alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "lib/result.h"
#include "services/notifications/notification_service.h"

namespace tallowmere::notifications {

// The largest icon file fetched, and the time a fetch may take.
inline constexpr std::size_t kIconBytes = 512 * 1024;
inline constexpr int kIconTimeoutMs = 5000;

// The hooks of the program's notification component.
NotificationHooks page_notification_hooks(const config::Config& config);

// What a page event does (the hook above); for the tests.
void on_page_event(shell::App& app, const PageEvent& event);

}  // namespace tallowmere::notifications
