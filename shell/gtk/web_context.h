// The process's one web context: web process sandbox on, website data
// (cookies, local storage, caches) kept under the user's data and cache
// folders of the application identifier.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tallowmere::shell::gtk {

// Made on first use, on the interface thread, and kept for the process's
// lifetime: the engine's network process holds the data folders locked, so a
// second context on the same folders would fight over them.
WebKitWebContext* shared_web_context(const std::string& app_id);

}  // namespace tallowmere::shell::gtk
