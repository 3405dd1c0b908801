#include "src/navigation/crash_recovery.h"

namespace tallowmere::navigation {

RecoveryAction record_web_process_end(CrashHistory& history, Clock::time_point now) {
  while (!history.ends.empty() && now - history.ends.front() > kCrashWindow) history.ends.pop_front();
  history.ends.push_back(now);
  // Only the last few matter; the history never grows beyond the limit.
  while (history.ends.size() > kCrashLimit) history.ends.pop_front();
  return history.ends.size() >= kCrashLimit ? RecoveryAction::ShowCrashPage : RecoveryAction::Reload;
}

}  // namespace tallowmere::navigation
