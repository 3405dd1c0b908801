// The download hooks of the main window: which downloads are saved and where
// (download_policy.h, platform/download_files.h), a native notification when
// one has finished or failed, and the progress of those running on the
// application's launcher entry.
#pragma once

#include <functional>
#include <string>

#include "lib/result.h"
#include "platform/opener.h"
#include "shell/app.h"
#include "shell/window.h"

namespace tallowmere::downloads {

inline constexpr const char* kFinishedTitle = "Download finished";
inline constexpr const char* kFailedTitle = "Download failed";

// What the hooks act through; tests give recorders of their own.
struct DownloadEnvironment {
  std::function<Result<std::string>()> folder;  // the user's download folder
  platform::Opener open_externally;             // hands an address to the system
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
