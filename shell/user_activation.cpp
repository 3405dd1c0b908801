#include "shell/user_activation.h"

namespace tallowmere::shell {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ticks(Clock::time_point at) { return static_cast<std::int64_t>(at.time_since_epoch().count()); }

}  // namespace

void UserActivation::grant(Clock::time_point now) {
  // Keep the latest grant when two threads grant at once.
  const std::int64_t stamp = ticks(now);
  std::int64_t seen = granted_at_.load(std::memory_order_relaxed);
  while (seen < stamp && !granted_at_.compare_exchange_weak(seen, stamp, std::memory_order_relaxed)) {
  }
}

bool UserActivation::active(Clock::time_point now) const {
  const std::int64_t granted = granted_at_.load(std::memory_order_relaxed);
  if (granted == kNever) return false;
  const std::int64_t current = ticks(now);
  if (granted >= current) return true;
  const auto window = static_cast<std::uint64_t>(std::chrono::duration_cast<Clock::duration>(kWindow).count());
  // current > granted, so the true difference fits an unsigned 64-bit value.
  const std::uint64_t elapsed = static_cast<std::uint64_t>(current) - static_cast<std::uint64_t>(granted);
  return elapsed <= window;
}

UserActivation& user_activation() {
  static UserActivation instance;
  return instance;
}

}  // namespace tallowmere::shell
