// The update tasks. The periodic one: a first pass 8 seconds after start,
// then one a day after the previous pass ended, until the application exits.
#pragma once

#include <functional>

#include "shell/app.h"

namespace tallowmere::updater::flow {

inline constexpr double kFirstUpdateDelaySeconds = 8;
inline constexpr double kUpdateIntervalSeconds = 86'400;

// The loop of the task. `sleep_seconds` returns false when the application
// exits, which ends the loop.
void run_periodic_updates(const std::function<bool(double)>& sleep_seconds, const std::function<void()>& pass);

// Spawns the loop as a detached task on the application's runtime.
void spawn_periodic_update_task(shell::App& app);

// Removes what installs killed half-way left beside the installed bundle and in
// the temporary folder (see remove_install_leftovers), as a detached task: the
// start does not wait for a large old bundle to be deleted. Nothing for a
// copy without an install location.
void spawn_leftover_cleanup(shell::App& app);

// The menu update task ("Check for Updates…"): one detached manual pass.
void spawn_manual_update_check(shell::App& app);

}  // namespace tallowmere::updater::flow
