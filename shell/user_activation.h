// The user's gesture as the shell sees it: a moment when the user acted on
// the program from outside the page (a click on one of its notifications),
// which the page's reaction may use as a browser lets it use a click on the
// page itself (opening an app page, a popup). A gesture counts for kWindow
// after it was granted. Any thread.
#pragma once

#include <atomic>
#include <chrono>

namespace tallowmere::shell {

class UserActivation {
 public:
  // The user acted at `now`.
  void grant(std::chrono::steady_clock::time_point now);
  // True within kWindow after the last grant.
  bool active(std::chrono::steady_clock::time_point now) const;

  static constexpr std::chrono::milliseconds kWindow{1000};

 private:
  // The time of the last grant since the clock's epoch; the minimum: never.
  std::atomic<std::chrono::steady_clock::rep> granted_at_{std::chrono::steady_clock::duration::min().count()};
};

// The program's one record of the user's gestures.
UserActivation& user_activation();

}  // namespace tallowmere::shell
