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

// Switches on spell checking in the page's text fields for the user's
// languages that have an installed dictionary (none: nothing is switched
// on). Only the first call does anything.
void start_spell_checking(WebKitWebContext* context);

}  // namespace tallowmere::shell::gtk
