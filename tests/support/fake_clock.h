// A clock that only the test moves, for code that reads the time through a
// function (`std::function<time_point()>`).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tallowmere::testing {

// Holds one instant, shared with every function that `function()` hands out,
// so a test that advances the clock is seen by the code under test that holds
// a copy. It starts an hour past the clock's epoch: the epoch of a monotonic
// clock means nothing, and the margin keeps "a minute before now" a valid
// instant.
template <class ClockType = std::chrono::steady_clock>
class FakeClock {
 public:
  using time_point = typename ClockType::time_point;
  using duration = typename ClockType::duration;

  explicit FakeClock(time_point start = time_point() + std::chrono::hours(1))
      : now_(std::make_shared<time_point>(start)) {}

  void advance(duration step) { *now_ += step; }

  // A reader of this clock, for the code under test.
  std::function<time_point()> function() const {
    return [now = now_] { return *now; };
  }

 private:
  std::shared_ptr<time_point> now_;
};

}  // namespace tallowmere::testing
