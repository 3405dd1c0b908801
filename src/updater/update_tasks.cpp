#include "src/updater/update_tasks.h"

#include "src/updater/update_check.h"

namespace tallowmere::updater {

void run_periodic_updates(const std::function<bool(double)>& sleep_seconds, const std::function<void()>& pass) {
  if (!sleep_seconds(kFirstUpdateDelaySeconds)) return;
  for (;;) {
    pass();
    if (!sleep_seconds(kUpdateIntervalSeconds)) return;
  }
}

void spawn_periodic_update_task(shell::App& app) {
  app.tasks().spawn([&app] {
    run_periodic_updates([&app](double seconds) { return app.tasks().sleep_seconds(seconds); },
                         [&app] { run_update_check(app, false); });
  });
}

void spawn_manual_update_check(shell::App& app) {
  app.tasks().spawn([&app] { run_update_check(app, true); });
}

}  // namespace tallowmere::updater
