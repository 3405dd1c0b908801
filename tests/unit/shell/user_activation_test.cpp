#include "shell/user_activation.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tallowmere::shell {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(UserActivation, IsActiveForOneSecondAfterTheGrant) {
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(5);
  struct Row {
    const char* name;
    Clock::duration after;
    bool active;
  };
  const Row rows[] = {
      {"at the grant", {}, true},
      {"just inside", milliseconds(999), true},
      {"exactly one second", UserActivation::kWindow, true},
      {"one tick later", UserActivation::kWindow + Clock::duration(1), false},
      {"long after", std::chrono::hours(3), false},
      {"a clock reading before the grant", -milliseconds(20), true},
  };
  for (const Row& row : rows) {
    UserActivation activation;
    activation.grant(t0);
    EXPECT_EQ(activation.active(t0 + row.after), row.active) << row.name;
  }
}

TEST(UserActivation, NothingIsActiveBeforeTheFirstGrantAndAnEarlierGrantNeverReplacesALaterOne) {
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(5);
  UserActivation activation;
  EXPECT_FALSE(activation.active(t0));
  EXPECT_FALSE(activation.active(Clock::time_point{}));
  activation.grant(t0 + milliseconds(5000));
  activation.grant(t0);  // a late report of an older click
  EXPECT_TRUE(activation.active(t0 + milliseconds(5900)));
}

TEST(UserActivation, ConcurrentGrantsKeepTheLatest) {
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(5);
  UserActivation activation;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 1000; ++k) activation.grant(t0 + milliseconds(i * 1000 + k));
    });
  }
  for (auto& t : threads) t.join();
  // The latest grant is t0 + 7999 ms: active up to t0 + 8999 ms only.
  EXPECT_TRUE(activation.active(t0 + milliseconds(8999)));
  EXPECT_FALSE(activation.active(t0 + milliseconds(9000)));
}

TEST(UserActivation, TheProcessHasOneInstance) { EXPECT_EQ(&user_activation(), &user_activation()); }

}  // namespace
}  // namespace tallowmere::shell
