// The order and bounds of notification delivery, and which default action an
// ActionInvoked signal of the notification service runs.
#include "shell/notification_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowmere::shell {
namespace {

NativeNotification titled(const std::string& title) {
  NativeNotification n;
  n.title = title;
  return n;
}

TEST(NotificationDelivery, LeaveInOrderAtMostInFlightAtOnce) {
  NotificationDelivery delivery({.in_flight = 2, .waiting = 10, .actions = 4});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(delivery.hand_over(titled("n" + std::to_string(i))));
  std::vector<std::string> sent;
  while (auto n = delivery.next()) sent.push_back(n->title);
  EXPECT_EQ(sent, (std::vector<std::string>{"n0", "n1"}));
  EXPECT_EQ(delivery.in_flight(), 2u);
  EXPECT_EQ(delivery.waiting(), 3u);
  delivery.call_ended();
  while (auto n = delivery.next()) sent.push_back(n->title);
  EXPECT_EQ(sent, (std::vector<std::string>{"n0", "n1", "n2"}));
  delivery.call_ended();
  delivery.call_ended();
  while (auto n = delivery.next()) sent.push_back(n->title);
  EXPECT_EQ(sent, (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4"}));
}

TEST(NotificationDelivery, AServiceThatNeverAnswersHoldsABoundedQueue) {
  NotificationDelivery delivery({.in_flight = 3, .waiting = 5, .actions = 4});
  int accepted = 0;
  for (int i = 0; i < 100; ++i) {
    if (delivery.hand_over(titled("n" + std::to_string(i)))) ++accepted;
    while (delivery.next()) {
    }
  }
  EXPECT_EQ(accepted, 8);  // three calls outstanding, five waiting; the rest dropped
  EXPECT_EQ(delivery.in_flight(), 3u);
  EXPECT_EQ(delivery.waiting(), 5u);
  // When the calls time out the waiting ones leave, oldest first.
  delivery.call_ended();
  auto next = delivery.next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->title, "n3");
}

TEST(NotificationDelivery, DroppingTheWaitingKeepsTheOutstandingCount) {
  NotificationDelivery delivery({.in_flight = 1, .waiting = 4, .actions = 4});
  delivery.hand_over(titled("a"));
  delivery.hand_over(titled("b"));
  ASSERT_TRUE(delivery.next());
  delivery.drop_waiting();
  EXPECT_EQ(delivery.waiting(), 0u);
  EXPECT_EQ(delivery.in_flight(), 1u);
  delivery.call_ended();
  delivery.call_ended();  // a stray end never goes below zero
  EXPECT_EQ(delivery.in_flight(), 0u);
}

struct ActionCase {
  const char* name;
  std::uint32_t id;
  const char* key;
  bool runs;
};

class DefaultAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(DefaultAction, OnlyTheDefaultKeyOfAKnownNotificationRuns) {
  NotificationDelivery delivery;
  int ran = 0;
  delivery.shown(7, [&] { ++ran; });
  delivery.shown(8, nullptr);  // no action: nothing remembered
  auto action = delivery.action_invoked(GetParam().id, GetParam().key);
  if (action) action();
  EXPECT_EQ(ran, GetParam().runs ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultAction,
                         ::testing::Values(ActionCase{"default_of_shown", 7, "default", true},
                                           ActionCase{"other_key", 7, "reply", false},
                                           ActionCase{"unknown_id", 9, "default", false},
                                           ActionCase{"shown_without_action", 8, "default", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NotificationDelivery, ClosedNotificationsForgetTheirActionAndTheOldestGoesFirst) {
  NotificationDelivery delivery({.in_flight = 1, .waiting = 1, .actions = 2});
  std::vector<int> ran;
  delivery.shown(1, [&] { ran.push_back(1); });
  delivery.shown(2, [&] { ran.push_back(2); });
  delivery.closed(2);
  EXPECT_FALSE(delivery.action_invoked(2, "default"));
  delivery.shown(3, [&] { ran.push_back(3); });
  delivery.shown(4, [&] { ran.push_back(4); });  // full: the oldest (1) is forgotten
  EXPECT_EQ(delivery.actions(), 2u);
  EXPECT_FALSE(delivery.action_invoked(1, "default"));
  for (std::uint32_t id : {3u, 4u}) delivery.action_invoked(id, "default")();
  // A service that reuses an id replaces the earlier entry.
  delivery.shown(3, [&] { ran.push_back(30); });
  delivery.action_invoked(3, "default")();
  EXPECT_EQ(ran, (std::vector<int>{3, 4, 30}));
}

}  // namespace
}  // namespace tallowmere::shell
