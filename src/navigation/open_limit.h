// How often the window may hand addresses to the system: at most
// kOpensPerWindow within any kOpenWindow; the rest are dropped, so a page
// that keeps asking cannot flood the desktop with browser tabs or mail
// drafts.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace tallowmere::navigation {

inline constexpr std::size_t kOpensPerWindow = 3;
inline constexpr std::chrono::milliseconds kOpenWindow{1000};

class OpenLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether an open at `now` may go ahead; an admitted one is counted. An
  // open counts against the next kOpenWindow (its end included). A clock
  // reading before an earlier open counts as that open's time.
  bool admit(Clock::time_point now);

 private:
  std::array<Clock::time_point, kOpensPerWindow> recent_{};  // the admitted opens, oldest first
  std::size_t count_ = 0;
};

}  // namespace tallowmere::navigation
