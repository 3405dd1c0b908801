#include "src/updater/update_check.h"

#include <algorithm>
#include <cstdint>

#include "config/config.h"
#include "lib/diag.h"
#include "services/updater/install/install_privileged.h"
#include "services/updater/updater_service.h"
#include "src/downloads/launcher_progress.h"
#include "src/updater/install_fault.h"
#include "src/updater/update_texts.h"
#include "src/window/leave_page.h"

namespace tallowmere::updater::flow {

namespace {

constexpr std::uint64_t kProgressStep = 2 * 1024 * 1024;
// The update's download among the work on the launcher entry.
constexpr const char* kUpdateProgressWork = "update download";

// The install environment of the application: the macOS privileged move runs
// on the interface thread while this worker waits for its result. The Linux
// privileged install (pkexec and the install helper, whose password prompt is
// a program of its own) runs on this worker and leaves the interface free.
InstallEnvironment app_install_environment(shell::App& app) {
  InstallEnvironment env = default_install_environment();
  PrivilegedMove direct = env.privileged_move ? env.privileged_move : default_privileged_move(env.profile);
  env.privileged_move = [&app, direct](const std::filesystem::path& location,
                                       const std::filesystem::path& extracted) -> Status {
    auto outcome = app.invoke([&]() -> std::optional<Error> {
      auto moved = direct(location, extracted);
      if (moved) return std::nullopt;
      return moved.error();
    });
    if (!outcome) return fail(outcome.error());
    if (*outcome) return fail(**outcome);
    return {};
  };
  add_install_fault(env);
  return env;
}

// Holds the update-check guard for one pass and releases it on every way
// out, an exception included. release() lets it go early (before the
// "failed" dialog opens).
class GuardHold {
 public:
  explicit GuardHold(std::atomic<bool>& guard) : guard_(guard) {}
  ~GuardHold() { release(); }
  GuardHold(const GuardHold&) = delete;
  GuardHold& operator=(const GuardHold&) = delete;
  void release() { guard_.store(false); }

 private:
  std::atomic<bool>& guard_;
};

void finish_failed(const UpdateCheckDeps& deps, bool manual, const UpdateError& error, GuardHold& hold) {
  diag("update check failed: {}", error.text());
  // The guard is released before the dialog opens.
  hold.release();
  if (manual) deps.show_dialog(failed_dialog(deps.product_name, error.text()));
}

}  // namespace

std::atomic<bool>& update_check_guard() {
  static std::atomic<bool> guard{false};
  return guard;
}

UpdateCheckDeps app_update_deps(shell::App& app) {
  const auto& config = config::app_config();
  UpdateCheckDeps deps;
  deps.product_name = config.product_name;
  deps.current_version = config.version;
  deps.build_updater = [&app](std::chrono::milliseconds timeout) -> UpdateResult<Updater> {
    auto* service = app.service<UpdaterService>();
    if (!service) return update_fail(UpdateErrorKind::NoEndpoints, "Updater does not have any endpoints set.");
    // The feed and the package take the way the system's proxy settings
    // give, like the web view's requests.
    UpdaterHost host = running_host();
    host.proxies = app.backend().proxy_lookup();
    return build_updater(service->settings(), timeout, host);
  };
  deps.check_for_update = [](const Updater& updater) { return check_for_update(updater); };
  deps.fetch_and_install = [&app](const UpdateRecord& update, const OnChunk& on_chunk,
                                  const OnDownloaded& on_downloaded) {
    return fetch_and_install(update, on_chunk, on_downloaded, app_install_environment(app));
  };
  deps.show_dialog = [&app](const shell::MessageDialog& dialog) { return app.backend().message_dialog(dialog); };
  deps.page_lets_restart = [&app] { return window::page_lets_restart(app); };
  deps.restart = [&app] { app.restart(); };
  // The same entry as the page downloads: one figure for both.
  deps.show_progress = [progress = downloads::launcher_progress(app)](std::optional<double> fraction) {
    if (fraction) {
      progress->set(kUpdateProgressWork, *fraction);
    } else {
      progress->clear(kUpdateProgressWork);
    }
  };
  return deps;
}

void run_update_check(shell::App& app, bool manual) { run_update_check(app_update_deps(app), manual); }

void run_update_check(const UpdateCheckDeps& deps, bool manual) {
  if (update_check_guard().exchange(true)) {
    diag("update check already running");
    return;
  }
  GuardHold hold(update_check_guard());

  auto updater = deps.build_updater(kUpdateRequestTimeout);
  if (!updater) return finish_failed(deps, manual, updater.error(), hold);
  // A copy the system's package manager installed is updated by it: only a
  // check the user asked for reads the feed, to tell about a newer release.
  if (updater->package_managed && !manual) return;

  auto found = deps.check_for_update(*updater);
  if (!found) return finish_failed(deps, manual, found.error(), hold);

  if (!*found) {
    if (manual) deps.show_dialog(latest_dialog(deps.product_name, deps.current_version));
    return;
  }

  const UpdateRecord& update = **found;
  diag("update available: {} → {}", update.current_version, update.version);
  if (updater->package_managed) {
    deps.show_dialog(package_managed_dialog(update));
    return;
  }
  if (!deps.show_dialog(prompt_dialog(update))) return;

  std::uint64_t received = 0;
  auto on_chunk = [&received, &deps](std::size_t length, std::optional<std::uint64_t> total) {
    std::uint64_t before = received;
    received += length;
    if (total && ((before < *total && received >= *total) || received / kProgressStep > before / kProgressStep)) {
      diag("update: {}/{} bytes", received, *total);
    }
    // Without a length the share cannot be told: nothing is shown.
    if (deps.show_progress && total && *total > 0) {
      deps.show_progress(static_cast<double>(std::min(received, *total)) / static_cast<double>(*total));
    }
  };
  // The progress goes when the download has ended, whichever way.
  auto hide_progress = [&deps] {
    if (deps.show_progress) deps.show_progress(std::nullopt);
  };
  UpdateResult<void> installed;
  try {
    installed = deps.fetch_and_install(update, on_chunk, hide_progress);
  } catch (...) {
    hide_progress();
    throw;
  }
  hide_progress();
  if (!installed) return finish_failed(deps, manual, installed.error(), hold);

  // The application exits through its normal exit sequence and the new version starts.
  if (deps.page_lets_restart && !deps.page_lets_restart()) {
    diag("update: restart postponed, the new version runs at the next start");
    return;
  }
  deps.restart();
}

}  // namespace tallowmere::updater::flow
