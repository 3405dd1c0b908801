/*
 * Checks the limit on openings: an open is admitted if fewer than three admitted ones lie within
 * the last second. The helper feeds a list of times to a new OpenLimit in order and returns the
 * answers to compare.
 */
#include "src/navigation/open_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallowmere::navigation {
namespace {

using Clock = OpenLimit::Clock;
using std::chrono::milliseconds;

// Which of the opens at these times (in ms after a start) are admitted.
std::vector<bool> admitted(std::initializer_list<int> at_ms) {
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  OpenLimit limit;
  std::vector<bool> out;
  for (int ms : at_ms) out.push_back(limit.admit(t0 + milliseconds(ms)));
  return out;
}

TEST(OpenLimit, AtMostThreeWithinAnySecondTheRestDropped) {
  struct Row {
    const char* name;
    std::initializer_list<int> at_ms;
    std::vector<bool> expected;
  };
  // In the sliding row, 999 is refused and leaves no trace. At 1001 the open at 0 has expired, so
  // it is admitted; at 1002 the opens at 10, 900 and 1001 fill the window; at 1011 the one at 10
  // is out.
  const Row rows[] = {
      {"a burst", {0, 0, 0, 0, 0}, {true, true, true, false, false}},
      {"spread over the second", {0, 300, 600, 999, 1000}, {true, true, true, false, false}},
      {"the first one expires", {0, 300, 600, 1001}, {true, true, true, true}},
      {"a dropped open does not count", {0, 10, 20, 30, 500, 1011, 1012}, {true, true, true, false, false, true, true}},
      {"the window slides", {0, 10, 900, 999, 1001, 1002, 1011}, {true, true, true, false, true, false, true}},
      {"one a second always goes", {0, 1001, 2002, 3003, 4004}, {true, true, true, true, true}},
      {"a clock going back counts as the last open's time", {5000, 4000, 3000, 2000}, {true, true, true, false}},
  };
  for (const Row& row : rows) EXPECT_EQ(admitted(row.at_ms), row.expected) << row.name;
}

}  // namespace
}  // namespace tallowmere::navigation
