/*
 * Decides where the web view returns after a foreign page, falling back to plainer targets as
 * bounces repeat. Both functions change the state they are given, so callers must hold its lock.
 */
#include "src/navigation/navigation_state.h"

#include "config/origin.h"

namespace tallowmere::navigation {

namespace {

std::string origin_root() { return config::ORIGIN + "/"; }

}  // namespace

BounceAction bounce_back(NavigationState& state, const url::Url& address, Clock::time_point now) {
  BounceAction action;
  bool new_burst = true;
  if (state.last_bounce_at) {
    auto elapsed = now - *state.last_bounce_at;
    if (elapsed < Clock::duration::zero()) elapsed = Clock::duration::zero();
    // The window slides with each bounce: bounces at 0, 8 and 16 s form one burst, with targets
    // the last app page, the root and the blank address.
    new_burst = elapsed > kBounceWindow;
  }
  if (new_burst) {
    state.bounce_count = 1;
    state.last_bounce_at = now;
    state.last_bounced_url = address.href();
    action.open = true;
  } else {
    // Stops at the maximum, since wrapping round would restart the sequence of targets.
    if (state.bounce_count < UINT32_MAX) ++state.bounce_count;
    state.last_bounce_at = now;
    if (state.last_bounced_url != address.href()) {
      state.last_bounced_url = address.href();
      action.open = true;
    }
  }
  if (state.bounce_count == 1) {
    action.target = state.last_app_url.value_or(origin_root());
  } else if (state.bounce_count == 2) {
    action.target = origin_root();
  } else {
    action.target = kBlankAddress;
  }
  return action;
}

void record_app_page(NavigationState& state, const url::Url& address) {
  state.last_app_url = address.href();
  state.bounce_count = 0;
  state.last_bounce_at.reset();
}

}  // namespace tallowmere::navigation
