// The running instance's reaction to a second launch handed over to it.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace tallowmere::navigation {

// Brings the main window to the front, with the launcher's activation token
// when the second launch carried one (its argument is taken off first); the
// other arguments after the program's own path are delivered as a deep-link
// list when there are any (on Linux, the links of a launch arrive as its
// arguments). Runs on the listener's thread.
void on_second_launch(shell::App& app, const std::vector<std::string>& arguments, const std::string& working_directory);

}  // namespace tallowmere::navigation
