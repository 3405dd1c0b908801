/*
 * Decides what happens to each download a web view starts, shows its progress and reports its end.
 * A request is opened elsewhere, refused, saved at once or held by site until the user answers;
 * that answer releases all downloads held for the site together. Downloads keeps the state, and
 * the hooks guard it with one mutex, deciding under the lock but giving answers and asking the
 * user after releasing it. The shorter add_download_hooks supplies the real folder, opener and
 * dialog.
 */
#include "src/downloads/download_hooks.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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

  // What on_download decided: an answer now, or none yet (the download is
  // held), and whether the user is to be asked about a site.
  struct Decision {
    // A default Decision answers at once with no target, which declines the download; the plain
    // "return {}" exits below rely on this.
    bool now = true;
    std::optional<shell::DownloadTarget> target;
    std::optional<std::string> ask_about;
  };

  // Takes the answer by reference and moves it away only when the download is held. So now is true
  // exactly when the caller still has an answer to call.
  Decision on_download(const shell::DownloadRequest& request, shell::DownloadAnswer& answer) {
    const DownloadAction action = decide_download(request);
    diag("download {}: {}", download_action_name(action), request.url);
    switch (action) {
      case DownloadAction::OpenExternally:
        if (environment_.open_externally) environment_.open_externally(request.url);
        return {};
      case DownloadAction::Refuse:
        return {};
      case DownloadAction::Save:
        break;
    }
    // Made safe before anything else uses it, because the same name goes into the target and into
    // the failure notice.
    const std::string name = platform::safe_base_name(request.suggested_name);
    // A missing folder function is turned into an error, so it takes the same path as a failed
    // lookup: the user is notified and the download declined.
    auto folder = environment_.folder ? environment_.folder() : Result<std::string>(fail("no download folder"));
    if (!folder) {
      notify_failed(name, folder.error().message);
      return {};
    }
    shell::DownloadTarget target{*folder, name};
    // A download the user started bypasses automatic_ altogether: it is neither counted against
    // the site nor held.
    if (request.user_gesture) return {true, target, std::nullopt};
    const std::string site = download_site(request);
    switch (automatic_.note(site, now())) {
      case AutomaticVerdict::Save:
        return {true, target, std::nullopt};
      case AutomaticVerdict::Refuse:
        diag("download refused: {} was not allowed more", site);
        return {};
      case AutomaticVerdict::Wait:
        // Held without a new question; the answer to the site's question releases this download
        // too.
        held_[site].push_back({std::move(target), std::move(answer)});
        return {false, std::nullopt, std::nullopt};
      case AutomaticVerdict::Ask:
        // Stored before the question is put, so that even an immediate answer finds this download
        // in held_.
        held_[site].push_back({std::move(target), std::move(answer)});
        return {false, std::nullopt, site};
    }
    return {};
  }

  // The user answered about site: the downloads held for it, each with the
  // answer it now gets.
  std::vector<std::pair<shell::DownloadAnswer, std::optional<shell::DownloadTarget>>> answered(const std::string& site,
                                                                                               bool allowed) {
    // Recorded before the lookup, so the answer reaches automatic_ even if nothing is held for the
    // site.
    automatic_.answer(site, allowed);
    std::vector<std::pair<shell::DownloadAnswer, std::optional<shell::DownloadTarget>>> released;
    auto held = held_.find(site);
    if (held == held_.end()) return released;
    // Keeps the order of arrival. The answers are handed back and not called here, because the
    // caller still holds the lock.
    for (auto& download : held->second) {
      released.emplace_back(std::move(download.answer),
                            allowed ? std::optional<shell::DownloadTarget>(std::move(download.target)) : std::nullopt);
    }
    held_.erase(held);
    return released;
  }

  // Must be called without the lock: when there is nobody to ask, the refusal runs at once and
  // takes the lock itself.
  void ask(const std::string& site, std::function<void(bool)> answered) {
    if (environment_.ask_user) {
      environment_.ask_user(site, std::move(answered));
    } else {
      answered(false);
    }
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
        // Copies the path and keeps the App's pointer, not this object's: the user may click the
        // notification when the update, or even the hooks, are gone.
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
  // Serves downloads that could not start for want of a folder as well as those that failed while
  // running.
  void notify_failed(const std::string& name, const std::string& reason) {
    shell::NativeNotification note;
    note.title = kFailedTitle;
    note.body = name + ": " + reason;
    ignore(app_.backend().notify(note));
  }

  // The key of a download in the shared progress figure, so setting and clearing must use the same
  // id: 7 gives "download 7".
  static std::string work_name(std::uint64_t id) { return "download " + std::to_string(id); }

  // The clock is steady, so a change of the system time does not shift the intervals between
  // automatic downloads.
  std::chrono::steady_clock::time_point now() const {
    return environment_.now ? environment_.now() : std::chrono::steady_clock::now();
  }

  struct Held {
    shell::DownloadTarget target;
    shell::DownloadAnswer answer;
  };

  shell::App& app_;
  // Each of its functions may be empty and is tested before it is called.
  DownloadEnvironment environment_;
  // Changed by note and answer, both reached with the lock held.
  AutomaticDownloads automatic_;
  std::map<std::string, std::vector<Held>> held_;  // waiting for the user's answer, by site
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
  // Owned by the two hooks together, so the state lives as long as either of them.
  auto shared = std::make_shared<Shared>(app, std::move(environment));
  // The answers are given outside the lock: carrying one out may report
  // back through on_download_update.
  hooks.on_download = [shared](const shell::DownloadRequest& request, shell::DownloadAnswer answer) {
    std::unique_lock lock(shared->mutex);
    auto decision = shared->downloads.on_download(request, answer);
    lock.unlock();
    // The answer is still here only if now is set; otherwise it was moved into held_, and calling
    // it would use an empty function.
    if (decision.now) answer(std::move(decision.target));
    if (!decision.ask_about) return;
    // The user may take any time to answer. A weak pointer lets the state go with its hooks, and a
    // late answer then does nothing.
    std::weak_ptr<Shared> weak = shared;
    const std::string site = *decision.ask_about;
    auto answered = [weak, site](bool allowed) {
      auto owner = weak.lock();
      if (!owner) return;
      std::unique_lock relock(owner->mutex);
      auto released = owner->downloads.answered(site, allowed);
      // The mutex is not recursive: an answer that reported progress while it was held would lock
      // it a second time on the same thread.
      relock.unlock();
      for (auto& [give, target] : released) give(std::move(target));
    };
    shared->downloads.ask(site, std::move(answered));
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
  // The dialog blocks its caller: it is asked from a task, and the answer
  // comes back to the interface thread.
  environment.ask_user = [&app](const std::string& site, std::function<void(bool)> answered) {
    shell::MessageDialog question;
    question.title = kManyDownloadsTitle;
    question.message = fmt::format(fmt::runtime(kManyDownloadsText), site);
    question.kind = shell::DialogKind::Warning;
    question.accept_label = kManyDownloadsAllow;
    question.decline_label = kManyDownloadsBlock;
    // Shared because two places may need it: the task that asks, and the fallback below when that
    // task never starts.
    auto reply = std::make_shared<std::function<void(bool)>>(std::move(answered));
    const bool started = app.tasks().spawn([&app, question, reply] {
      const bool allowed = app.backend().message_dialog(question);
      // The task only carries the result; the reply itself runs where app.post delivers it.
      app.post([reply, allowed] { (*reply)(allowed); });
    });
    // Without a task nobody would ever answer and the held downloads would wait for good, so this
    // counts as a refusal.
    if (!started) (*reply)(false);
  };
  add_download_hooks(app, hooks, std::move(environment));
}

void spawn_abandoned_download_cleanup(shell::App& app) {
  // Taken before the task is spawned, so a task that starts late still judges by the time of this
  // call.
  const auto now = std::chrono::system_clock::now();
  app.tasks().spawn([now] {
    auto folder = platform::download_folder(platform::host_profile(), platform::UserEnvironment::process());
    // Cleanup is optional work: without a folder, or if the task does not start, it is skipped
    // silently.
    if (folder) platform::remove_abandoned_downloads(*folder, now);
  });
}

}  // namespace tallowmere::downloads
