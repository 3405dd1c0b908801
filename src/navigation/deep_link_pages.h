// Deep links: the first `tallowmere` URL of a list opens the matching page of
// the hosted application in the main window and brings the window forward.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace tallowmere::navigation {

inline constexpr const char* kDeepLinkScheme = "tallowmere";

// The target address of the first `tallowmere` URL in the list: ORIGIN, "/",
// the URL's host and path without leading slashes, then "?" and the query and
// "#" and the fragment when present (even empty). Nothing when the list holds
// no such URL; entries that do not parse are skipped.
std::optional<std::string> deep_link_target(const std::vector<std::string>& list);

// Navigates the main window's web view to the target and shows the window;
// does nothing when the list holds no `tallowmere` URL.
void handle_deep_links(shell::App& app, const std::vector<std::string>& list);

// Setup step: registers the listener for delivered lists, then handles the
// list the program was opened with, if there is one.
void start_deep_link_intake(shell::App& app);

}  // namespace tallowmere::navigation
