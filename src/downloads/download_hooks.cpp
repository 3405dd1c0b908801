#include "src/downloads/download_hooks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/diag.h"
#include "platform/download_files.h"
#include "platform/paths.h"
#include "src/downloads/download_policy.h"
#include "src/downloads/launcher_progress.h"
#include "src/navigation/external_open.h"

namespace tallowmere::downloads {

namespace {

// The downloads running now and the progress last shown for them.
class Downloads {
 public:
  Downloads(shell::App& app, DownloadEnvironment environment)
      : app_(app), environment_(std::move(environment)), progress_(launcher_progress(app)) {}

  std::optional<shell::DownloadTarget> on_download(const shell::DownloadRequest& request) {
    const DownloadAction action = decide_download(request);
    diag("download {}: {}", download_action_name(action), request.url);
    switch (action) {
      case DownloadAction::OpenExternally:
        if (environment_.open_externally) environment_.open_externally(request.url);
        return std::nullopt;
      case DownloadAction::Refuse:
        return std::nullopt;
      case DownloadAction::Save:
        break;
    }
    const std::string name = platform::safe_base_name(request.suggested_name);
    auto folder = environment_.folder ? environment_.folder() : Result<std::string>(fail("no download folder"));
    if (!folder) {
      notify_failed(name, folder.error().message);
      return std::nullopt;
    }
    return shell::DownloadTarget{*folder, name};
  }

  void on_update(const shell::DownloadUpdate& update) {
    switch (update.kind) {
      case shell::DownloadUpdateKind::Progress:
        progress_->set(work_name(update.id), update.progress);
        break;
      case shell::DownloadUpdateKind::Finished: {
        progress_->clear(work_name(update.id));
        shell::NativeNotification note;
        note.title = kFinishedTitle;
        note.body = update.file_name;
        shell::App* app = &app_;
        note.on_default_action = [app, path = update.path] { ignore(app->backend().reveal_file(path)); };
        ignore(app_.backend().notify(note));
        break;
      }
      case shell::DownloadUpdateKind::Failed:
        progress_->clear(work_name(update.id));
        notify_failed(update.file_name, update.reason);
        break;
    }
  }

 private:
  void notify_failed(const std::string& name, const std::string& reason) {
    shell::NativeNotification note;
    note.title = kFailedTitle;
    note.body = name + ": " + reason;
    ignore(app_.backend().notify(note));
  }

  static std::string work_name(std::uint64_t id) { return "download " + std::to_string(id); }

  shell::App& app_;
  DownloadEnvironment environment_;
  // One figure for all running downloads and an update's download.
  std::shared_ptr<LauncherProgress> progress_;
};

}  // namespace

void add_download_hooks(shell::App& app, shell::WebViewHooks& hooks, DownloadEnvironment environment) {
  // Both hooks run on the interface thread; the lock keeps them safe anyway.
  struct Shared {
    Shared(shell::App& owner, DownloadEnvironment env) : downloads(owner, std::move(env)) {}
    std::mutex mutex;
    Downloads downloads;
  };
  auto shared = std::make_shared<Shared>(app, std::move(environment));
  hooks.on_download = [shared](const shell::DownloadRequest& request) {
    std::lock_guard lock(shared->mutex);
    return shared->downloads.on_download(request);
  };
  hooks.on_download_update = [shared](const shell::DownloadUpdate& update) {
    std::lock_guard lock(shared->mutex);
    shared->downloads.on_update(update);
  };
}

void add_download_hooks(shell::App& app, shell::WebViewHooks& hooks) {
  DownloadEnvironment environment;
  environment.folder = [] {
    return platform::download_folder(platform::host_profile(), platform::UserEnvironment::process());
  };
  environment.open_externally = [&app](const std::string& address) { navigation::open_externally(app, address); };
  add_download_hooks(app, hooks, std::move(environment));
}

void spawn_abandoned_download_cleanup(shell::App& app) {
  const auto now = std::chrono::system_clock::now();
  app.tasks().spawn([now] {
    auto folder = platform::download_folder(platform::host_profile(), platform::UserEnvironment::process());
    if (folder) platform::remove_abandoned_downloads(*folder, now);
  });
}

}  // namespace tallowmere::downloads
