/*
 * Starts the updater's background work as tasks on the application's runtime: the periodic passes,
 * one manual pass and the cleanup of install leftovers. The passes go through the same check and
 * differ only in the manual flag.
 */
#include "src/updater/update_tasks.h"

#include <filesystem>
#include <system_error>

#include "services/updater/install/install_leftovers.h"
#include "services/updater/install/install_location.h"
#include "src/updater/update_check.h"

namespace tallowmere::updater::flow {

void run_periodic_updates(const std::function<bool(double)>& sleep_seconds, const std::function<void()>& pass) {
  if (!sleep_seconds(kFirstUpdateDelaySeconds)) return;
  for (;;) {
    pass();
    // The wait starts after the pass returns, so a long pass delays the next one and passes of
    // this loop never overlap.
    if (!sleep_seconds(kUpdateIntervalSeconds)) return;
  }
}

void spawn_periodic_update_task(shell::App& app) {
  app.tasks().spawn([&app] {
    run_periodic_updates([&app](double seconds) { return app.tasks().sleep_seconds(seconds); },
                         [&app] { run_update_check(app, false); });
  });
}

void spawn_leftover_cleanup(shell::App& app) {
  app.tasks().spawn([] {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    auto location = find_install_location(executable);
    if (!location) return;
    std::vector<std::filesystem::path> folders = {location->parent_path()};
    const auto temp = std::filesystem::temp_directory_path(ec);
    // The temporary folder is optional: an error skips it, and it is not listed twice when the
    // bundle already lies in it.
    if (!ec && temp != location->parent_path()) folders.push_back(temp);
    remove_install_leftovers(folders, process_start_time());
  });
}

void spawn_manual_update_check(shell::App& app) {
  app.tasks().spawn([&app] { run_update_check(app, true); });
}

}  // namespace tallowmere::updater::flow
