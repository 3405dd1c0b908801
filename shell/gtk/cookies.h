// The session cookies of the shared web context: read out (for the restart
// after an update) and added back (at the next start), and the gate that
// holds the first page load until added cookies are in the store.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "shell/gtk/ui_loop.h"
#include "shell/types.h"

namespace tallowmere::shell::gtk {

// The cookies without an expiry of the shared web context of `app_id`. Off
// the interface thread it waits for the engine's answer; on it, it runs the
// main loop until the answer comes. At most three seconds either way.
Result<std::vector<Cookie>> read_session_cookies(UiLoop& loop, const std::string& app_id);

// Starts adding the cookies to the store, as session cookies. Interface thread.
void add_session_cookies(const std::string& app_id, const std::vector<Cookie>& cookies);

// Runs `work` once every cookie added so far is in the store: at once when
// none is pending, else when the last is in, at the latest after two seconds.
// Interface thread.
void after_cookies_added(std::function<void()> work);

}  // namespace tallowmere::shell::gtk
