// A notification click counts as the user's gesture for a second.
#include "shell/user_activation.h"

#include <gtest/gtest.h>

namespace tallowmere::shell {
namespace {

using namespace std::chrono_literals;

TEST(UserActivation, AGrantHoldsForItsWindowAndNoLonger) {
  UserActivation activation;
  // An invented time, passed in by hand, so the test needs no sleeping and cannot fail on a slow
  // machine.
  const auto t0 = std::chrono::steady_clock::time_point(1000s);
  EXPECT_FALSE(activation.active(t0)) << "never granted";
  activation.grant(t0);
  struct Row {
    std::chrono::steady_clock::duration after;
    bool active;
  };
  // The window includes its start and excludes its end: 0ms and 999ms are active, kWindow itself
  // is not. A time before the grant does not count either.
  for (const Row& row :
       {Row{0ms, true}, Row{999ms, true}, Row{UserActivation::kWindow, false}, Row{5s, false}, Row{-1ms, false}}) {
    EXPECT_EQ(activation.active(t0 + row.after), row.active) << row.after.count();
  }
  activation.grant(t0 + 10s);
  EXPECT_TRUE(activation.active(t0 + 10s + 500ms)) << "a later grant starts a new window";
}

}  // namespace
}  // namespace tallowmere::shell
