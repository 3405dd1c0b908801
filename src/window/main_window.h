// The main window: its creation from the configuration, the operation that
// brings it to the front, and what a close request does.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "lib/result.h"
#include "shell/app.h"

namespace tallowmere::window {

inline constexpr const char* kMainLabel = "main";

// Creates the main window from the "main" definition, with the navigation
// hooks, the page scripts (the bootstrap script first, then extra_scripts) and
// the default window icon. A missing definition is an error (fatal at setup).
Status create_main_window(shell::App& app, const config::Config& config, shell::WebViewHooks hooks,
                          const std::vector<std::string>& extra_scripts = {});

// The window options made from a window definition (sizes in logical pixels);
// an error when its page does not resolve to an address.
Result<shell::WindowOptions> window_options(const config::WindowDefinition& definition, const config::Config& config);

// The address a window definition opens: "index.html" is the content base URL
// itself; any other page name is resolved against it as a relative address.
Result<std::string> window_page_address(const config::WindowDefinition& definition, const config::Config& config);

// Show, un-minimise and focus the main window, in that order; every failure
// is ignored and nothing happens when there is no main window. Any thread.
// With a launcher's activation token the focus request carries it.
void show_main_window(shell::App& app, const std::string& activation_token = {});

// Window-event hook: a close request hides the window instead of closing it.
void handle_window_event(shell::App& app, shell::WindowEvent& event);

}  // namespace tallowmere::window
