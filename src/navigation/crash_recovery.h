// What to do when the web content process ends abnormally: reload the last
// app page, unless it has ended three times within 60 seconds, then show the
// crash page and stop reloading.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include "src/navigation/navigation_state.h"

namespace tallowmere::navigation {

inline constexpr std::size_t kCrashLimit = 3;
inline constexpr std::chrono::seconds kCrashWindow{60};

// When the web process ended, most recent last; only those within the window matter.
struct CrashHistory {
  std::deque<Clock::time_point> ends;
};

enum class RecoveryAction { Reload, ShowCrashPage };

// Records an end at `now` and decides. Ends more than 60 s before `now` are
// forgotten (exactly 60 s still counts). The third end within the window,
// and every further one, shows the crash page.
RecoveryAction record_web_process_end(CrashHistory& history, Clock::time_point now);

}  // namespace tallowmere::navigation
