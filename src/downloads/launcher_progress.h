// The progress on the application's launcher entry: one figure for all the
// long work running now — the page downloads and an accepted update's
// download — so that neither hides or overwrites the other's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app.h"

namespace tallowmere::downloads {

// The figure shown for the running work: the mean of their fractions (each
// held to 0..1) rounded down to a whole percent; nothing when none runs.
std::optional<double> combined_progress(const std::map<std::string, double>& running);

// Keeps the fraction of each piece of running work and shows their combined
// figure whenever it changes (a whole percent, or appearing or going). Any
// thread.
class LauncherProgress {
 public:
  using Show = std::function<void(std::optional<double>)>;
  explicit LauncherProgress(Show show) : show_(std::move(show)) {}

  void set(const std::string& work, double fraction);
  void clear(const std::string& work);

 private:
  void update_locked();

  Show show_;
  std::mutex mutex_;
  std::map<std::string, double> running_;
  std::optional<double> shown_;
};

// The app's one launcher progress, made on first use, shown through the
// app's backend.
std::shared_ptr<LauncherProgress> launcher_progress(shell::App& app);

}  // namespace tallowmere::downloads
