// The wiring of the session carry (session_carry.h): the restart after an
// update saves the session cookies, the next start adds them back.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shell/app.h"

namespace tallowmere::session {

// The restart preparation that reads the session cookies from the backend
// (while the web views still live) and gives the step that writes them to
// `path` just before the new image starts. Without a path, or without
// session cookies, nothing is written.
shell::App::RestartPreparation session_carry_preparation(shell::Backend& backend, std::optional<std::string> path);

// At start: takes the file at `path` (session_carry.h) and hands its cookies
// to the backend before the first page loads. Interface thread.
void restore_carried_session(shell::Backend& backend, const std::optional<std::string>& path,
                             std::chrono::system_clock::time_point now);

// Both for this process: the runtime folder of this user and the
// application's identifier.
void install_session_carry(shell::App& app, const std::string& identifier);

}  // namespace tallowmere::session
