// A user's activation that the shell itself saw outside the web view (a click
// on one of the app's native notifications, say): for a short while after it,
// the page's requests to open a window or hand an address to the system count
// as the user's, as they do right after a click inside the page. Pure and
// thread-safe: any thread may grant or ask.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace tallowmere::shell {

class UserActivation {
 public:
  // The user acted at `now`.
  void grant(std::chrono::steady_clock::time_point now);
  // Whether an activation was granted within kWindow before `now` (both ends
  // included). An activation stamped later than `now` counts as just granted.
  bool active(std::chrono::steady_clock::time_point now) const;

  static constexpr std::chrono::milliseconds kWindow{1000};

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
  // The last grant's time since the clock's epoch, in the clock's ticks.
  std::atomic<std::int64_t> granted_at_{kNever};
};

// The one instance of the process.
UserActivation& user_activation();

}  // namespace tallowmere::shell
