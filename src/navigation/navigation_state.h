// The navigation state of the main window's web view and the bounce-back
// decision that sends the web view back when a foreign page starts to load.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "lib/url.h"

namespace tallowmere::navigation {

using Clock = std::chrono::steady_clock;

inline constexpr const char* kBlankAddress = "about:blank";
inline constexpr std::chrono::seconds kBounceWindow{10};

struct NavigationState {
  std::optional<std::string> last_app_url;      // last app page whose load started
  std::optional<std::string> last_bounced_url;  // last foreign address handed to the system
  std::optional<Clock::time_point> last_bounce_at;
  std::uint32_t bounce_count = 0;  // bounce-backs in the current burst
};

// What a bounce-back does once the state is updated.
struct BounceAction {
  std::string target;  // where the reporting web view goes back to
  bool open = false;   // whether the foreign address goes to the system
  bool operator==(const BounceAction&) const = default;
};

// The bounce-back of a foreign page whose load started at `now`. Updates the
// state and returns the action. A burst is a bounce within 10 s (inclusive)
// of the previous one; an elapsed time below zero counts as zero. In a burst
// an address equal to the last bounced one is not opened again. The target
// is last_app_url (or the origin's root) for the first bounce of a burst, the
// origin's root for the second and the blank address from the third on.
BounceAction bounce_back(NavigationState& state, const url::Url& address, Clock::time_point now);

// An app page started to load: it becomes last_app_url and ends any burst;
// last_bounced_url is kept.
void record_app_page(NavigationState& state, const url::Url& address);

// The one process-wide state behind its lock.
class SharedNavigationState {
 public:
  template <class F>
  auto with(F&& work) {
    std::lock_guard lock(mutex_);
    return work(state_);
  }

 private:
  std::mutex mutex_;
  NavigationState state_;
};

}  // namespace tallowmere::navigation
