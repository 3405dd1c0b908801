/*
 * Keeps the admitted times oldest first, so the expired ones form a prefix that is cut off before
 * the rest are counted against the limit.
 */
#include "src/navigation/open_limit.h"

#include <algorithm>

namespace tallowmere::navigation {

bool OpenLimit::admit(Clock::time_point now) {
  if (count_ > 0) now = std::max(now, recent_[count_ - 1]);
  // Forget the opens that no longer count.
  std::size_t expired = 0;
  while (expired < count_ && now - recent_[expired] > kOpenWindow) ++expired;
  std::copy(recent_.begin() + static_cast<std::ptrdiff_t>(expired),
            recent_.begin() + static_cast<std::ptrdiff_t>(count_), recent_.begin());
  count_ -= expired;
  // Opens at 0, 100 and 200 ms fill the window: one at 1000 ms is refused and not recorded, one at
  // 1001 ms is admitted.
  if (count_ == kOpensPerWindow) return false;
  recent_[count_++] = now;
  return true;
}

}  // namespace tallowmere::navigation
