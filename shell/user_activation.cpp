/*
 * Keeps the last grant as one atomic tick count, so grant() and active() need no lock.
 */
#include "shell/user_activation.h"

namespace tallowmere::shell {

void UserActivation::grant(std::chrono::steady_clock::time_point now) {
  granted_at_.store(now.time_since_epoch().count(), std::memory_order_release);
}

bool UserActivation::active(std::chrono::steady_clock::time_point now) const {
  const auto granted = granted_at_.load(std::memory_order_acquire);
  // Tested before the subtraction, which would overflow with the minimum.
  if (granted == std::chrono::steady_clock::duration::min().count()) return false;
  const auto since = now.time_since_epoch() - std::chrono::steady_clock::duration(granted);
  // Granted at 5000 ms, 5999 counts and 6000 doesn't; a time before the grant doesn't either.
  return since >= std::chrono::steady_clock::duration::zero() && since < kWindow;
}

UserActivation& user_activation() {
  static UserActivation activation;
  return activation;
}

}  // namespace tallowmere::shell
