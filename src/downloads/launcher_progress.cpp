/*
 * Folds the fractions of all running work into one figure and passes it on when it differs from
 * the last one shown. Setting and clearing both change the map under the lock and end in the same
 * update.
 */
#include "src/downloads/launcher_progress.h"

#include <algorithm>
#include <cmath>

namespace tallowmere::downloads {

// Fractions 0.5 and 0.258 average 0.379, which gives 0.37.
std::optional<double> combined_progress(const std::map<std::string, double>& running) {
  if (running.empty()) return std::nullopt;
  double sum = 0;
  for (const auto& [work, fraction] : running) sum += std::clamp(fraction, 0.0, 1.0);
  return std::floor(sum / static_cast<double>(running.size()) * 100.0) / 100.0;
}

void LauncherProgress::set(const std::string& work, double fraction) {
  std::lock_guard lock(mutex_);
  running_[work] = std::clamp(fraction, 0.0, 1.0);
  update_locked();
}

void LauncherProgress::clear(const std::string& work) {
  std::lock_guard lock(mutex_);
  if (running_.erase(work) == 0) return;
  update_locked();
}

void LauncherProgress::update_locked() {
  const auto now = combined_progress(running_);
  if (now == shown_) return;
  shown_ = now;
  // Under the lock, so that two threads never show their figures out of order.
  if (show_) show_(now);
}

// The lock keeps two first calls from making two; the callback refers to app, which must outlive
// it.
std::shared_ptr<LauncherProgress> launcher_progress(shell::App& app) {
  static std::mutex made;
  std::lock_guard lock(made);
  if (auto existing = app.state<LauncherProgress>()) return existing;
  auto progress = std::make_shared<LauncherProgress>(
      [&app](std::optional<double> figure) { ignore(app.backend().set_launcher_progress(figure)); });
  app.manage(progress);
  return progress;
}

}  // namespace tallowmere::downloads
