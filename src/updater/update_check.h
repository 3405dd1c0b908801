// One update pass: check the feed, ask the user, download, verify, install,
// restart. The periodic task and the "Check for Updates…" menu item both run it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "services/updater/updater.h"
#include "shell/app.h"
#include "shell/types.h"

namespace tallowmere::updater::flow {

// The request timeout of every feed request of a pass.
inline constexpr std::chrono::seconds kUpdateRequestTimeout{20};

// What a pass works with; the application supplies the real ones, tests fakes.
struct UpdateCheckDeps {
  std::string product_name;
  std::string current_version;
  std::function<UpdateResult<Updater>(std::chrono::milliseconds timeout)> build_updater;
  std::function<UpdateResult<std::optional<UpdateRecord>>(const Updater&)> check_for_update;
  std::function<UpdateResult<void>(const UpdateRecord&, const OnChunk&, const OnDownloaded&)> fetch_and_install;
  // Shows a modal dialog and blocks until it is answered; true for OK or the accepting button.
  std::function<bool(const shell::MessageDialog&)> show_dialog;
  // Asks the page before the restart; false when the user chose to stay
  // (the installed version then runs at the next start). Empty: no page.
  std::function<bool()> page_lets_restart;
  // Restarts the application; does not return in the application.
  std::function<void()> restart;
  // Shows the download's progress on the launcher entry (a fraction from 0
  // to 1), or hides it (nothing); optional. Called from the pass's thread.
  std::function<void(std::optional<double>)> show_progress;
};

// The process-wide update-check guard: true while a pass runs.
std::atomic<bool>& update_check_guard();

// The real operations: the updater component's settings, the libcurl client,
// the shell's dialogs and restart, and the privileged move of the install
// carried out on the interface thread.
UpdateCheckDeps app_update_deps(shell::App& app);

// A manual pass reports every outcome; a periodic one speaks only when there
// is an update. A pass that starts while another runs returns at once.
void run_update_check(shell::App& app, bool manual);
void run_update_check(const UpdateCheckDeps& deps, bool manual);

}  // namespace tallowmere::updater::flow
