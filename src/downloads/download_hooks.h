// The download hooks of the main window: which downloads are saved and where
// (download_policy.h, platform/download_files.h), the question to the user
// when a site saves many files without a click, a native notification when
// one has finished or failed, and the progress of those running on the
// application's launcher entry.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "lib/result.h"
#include "platform/opener.h"
#include "shell/app.h"
#include "shell/window.h"

namespace tallowmere::downloads {

inline constexpr const char* kFinishedTitle = "Download finished";
inline constexpr const char* kFailedTitle = "Download failed";
// The question when a site has saved more than a few files on its own.
inline constexpr const char* kManyDownloadsTitle = "Allow more downloads?";
inline constexpr const char* kManyDownloadsText =
    "{} is saving several files one after another without a click. Allow it to save more files?";
inline constexpr const char* kManyDownloadsAllow = "Allow";
inline constexpr const char* kManyDownloadsBlock = "Block";

// Asks the user whether site may save more files; `answered` is called once
// with the answer, on the interface thread.
using AskUser = std::function<void(const std::string& site, std::function<void(bool allowed)> answered)>;

// What the hooks act through; tests give recorders of their own.
struct DownloadEnvironment {
  std::function<Result<std::string>()> folder;                 // the user's download folder
  platform::Opener open_externally;                            // hands an address to the system
  AskUser ask_user;                                            // empty: every question is answered no
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: the steady clock
};

// Adds on_download and on_download_update to the hooks. Notifications and the
// launcher progress go through `app`'s backend; `app` must outlive the hooks.
void add_download_hooks(shell::App& app, shell::WebViewHooks& hooks, DownloadEnvironment environment);

// The same with the user's download folder of this platform and the system opener.
void add_download_hooks(shell::App& app, shell::WebViewHooks& hooks);

// Removes, in a task, the hidden files of downloads that a killed process
// left in the user's download folder (platform::remove_abandoned_downloads):
// those made before now that no running instance holds.
void spawn_abandoned_download_cleanup(shell::App& app);

}  // namespace tallowmere::downloads
