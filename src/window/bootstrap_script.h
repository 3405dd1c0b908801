// The desktop bootstrap script: run at the start of every page load in the
// main window's top frame. It marks the page as running inside the desktop
// application and sends pages of the hosted site that are not part of the web
// application to the landing page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::window {

// The text between two double quotes, with every double quote and backslash
// escaped, and tab, carriage return and line feed written as \t, \r and \n.
std::string string_literal(std::string_view text);

std::string bootstrap_script(std::string_view version, std::string_view host,
                             const std::vector<std::string_view>& app_paths, std::string_view landing_path);

// The script as the program ships it: compiled-in version, domain, app paths and landing path.
std::string desktop_bootstrap_script();

}  // namespace tallowmere::window
