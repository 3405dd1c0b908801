// The order and bounds of notification delivery, and which default action an
// ActionInvoked signal of the notification service runs.
#include "shell/notification_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowmere::shell {
namespace {

// Handle and replaces keep their defaults, so tests built on this end their calls with
// call_ended() without a handle.
NativeNotification titled(const std::string& title) {
  NativeNotification n;
  n.title = title;
  return n;
}

// With two slots, n0 and n1 leave and next() then returns nothing although three wait. One ended
// call frees one slot, for n2; two more free the slots for n3 and n4.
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

// Calls are never ended inside the loop. n0 to n2 take the three slots, n3 to n7 fill the queue,
// and from n8 on hand_over returns false: 3 + 5 = 8 accepted. A full queue refuses the newcomer
// and keeps the older ones.
TEST(NotificationDelivery, AServiceThatNeverAnswersHoldsABoundedQueue) {
  NotificationDelivery delivery({.in_flight = 3, .waiting = 5, .actions = 4});
  int accepted = 0;
  for (int i = 0; i < 100; ++i) {
    if (delivery.hand_over(titled("n" + std::to_string(i)))) ++accepted;
    // Taking a notification with next() is what counts it as in flight; there is no separate call
    // to start it.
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

// Only "b" is still in the queue to be dropped. The call for "a" has already left and keeps its
// slot until its end is reported, otherwise more calls than the limit could be out.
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

// One ActionInvoked signal as id and key, and whether it should run the action remembered for id
// 7.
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
  // action_invoked hands the action back and leaves running it to the caller; an empty result
  // means there is nothing to run.
  if (action) action();
  EXPECT_EQ(ran, GetParam().runs ? 1 : 0);
}

// The case names become part of the test names, where GoogleTest takes only letters, digits and
// underscores and wants each name once.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultAction,
                         ::testing::Values(ActionCase{"default_of_shown", 7, "default", true},
                                           ActionCase{"other_key", 7, "reply", false},
                                           ActionCase{"unknown_id", 9, "default", false},
                                           ActionCase{"shown_without_action", 8, "default", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Room for two actions. 1 and 2 fill it, closing 2 makes room for 3, and 4 then pushes out 1, the
// oldest left.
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
  // 30 appears once and 3 is not repeated, so the second entry for id 3 took the place of the
  // first.
  EXPECT_EQ(ran, (std::vector<int>{3, 4, 30}));
}

// The handle is the sender's own number, apart from the id the service assigns later. A
// replacement names the handle of the earlier notification, and 0 means it replaces none.
NativeNotification with_handle(const std::string& title, std::uint64_t handle, std::uint64_t replaces = 0) {
  NativeNotification n = titled(title);
  n.handle = handle;
  n.replaces = replaces;
  return n;
}

// Four slots are free, so what holds "second" back is only the missing service id of handle 1.
// "after" replaces nothing, yet waits behind it, because the queue keeps its order.
TEST(NotificationDelivery, AReplacementWaitsForTheIdOfTheOneItReplaces) {
  NotificationDelivery delivery({.in_flight = 4, .waiting = 10, .actions = 4});
  delivery.hand_over(with_handle("first", 1));
  delivery.hand_over(with_handle("second", 2, 1));
  delivery.hand_over(with_handle("after", 3));
  ASSERT_EQ(delivery.next()->title, "first");
  EXPECT_FALSE(delivery.next()) << "the first one's call is still out: no id to replace yet";
  // False means the notification was not withdrawn while its call was out, so it may stay on
  // screen.
  EXPECT_FALSE(delivery.call_ended(1));
  // Ties service id 41 to handle 1, which is what lets the replacement leave.
  delivery.shown(41, NotificationDelivery::Shown{1, nullptr, [](const NotificationEvent&) {}});
  auto second = delivery.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->title, "second");
  EXPECT_EQ(delivery.replaces_id(second->replaces), 41u);
  EXPECT_EQ(delivery.next()->title, "after");
  // The service keeps the id for the replacement: it now belongs to handle 2.
  delivery.call_ended(2);
  delivery.shown(41, NotificationDelivery::Shown{2, nullptr, [](const NotificationEvent&) {}});
  // 0 stands for no id: handle 1 lost 41 when the service reported it for handle 2.
  EXPECT_EQ(delivery.replaces_id(1), 0u);
  EXPECT_EQ(delivery.replaces_id(2), 41u);
}

// Takes the three handles through three stages: 3 still waiting, 2 with its call out, 1 shown.
// Only the shown one yields an id to close; the others, a repeated withdrawal and the unknown
// handle 99 all give nullopt.
TEST(NotificationDelivery, WithdrawingActsOnWhereTheNotificationIs) {
  NotificationDelivery delivery({.in_flight = 1, .waiting = 10, .actions = 4});
  delivery.hand_over(with_handle("shown", 1));
  delivery.hand_over(with_handle("in flight", 2));
  delivery.hand_over(with_handle("waiting", 3));
  ASSERT_EQ(delivery.next()->title, "shown");
  delivery.call_ended(1);
  std::vector<NotificationEvent::Kind> events;
  delivery.shown(
      10, NotificationDelivery::Shown{1, nullptr, [&](const NotificationEvent& e) { events.push_back(e.kind); }});
  ASSERT_EQ(delivery.next()->title, "in flight");
  // Waiting: it never leaves.
  EXPECT_EQ(delivery.withdraw(3), std::nullopt);
  EXPECT_EQ(delivery.waiting(), 0u);
  // Its call is out: the answer says to close it.
  EXPECT_EQ(delivery.withdraw(2), std::nullopt);
  EXPECT_TRUE(delivery.call_ended(2));
  // Shown: the service's id to close, and it is forgotten (its closing runs nothing).
  EXPECT_EQ(delivery.withdraw(1), 10u);
  EXPECT_FALSE(delivery.closed(10));
  EXPECT_EQ(delivery.withdraw(1), std::nullopt);
  EXPECT_EQ(delivery.withdraw(99), std::nullopt);
  // Neither the withdrawal nor the service's later closed signal sent an event to handle 1's
  // callback.
  EXPECT_TRUE(events.empty());
}

TEST(NotificationDelivery, AClickCarriesTheServicesActivationTokenAndClosingReportsOnce) {
  NotificationDelivery delivery;
  std::vector<NotificationEvent> events;
  int default_runs = 0;
  delivery.shown(5, NotificationDelivery::Shown{7, [&] { ++default_runs; },
                                                [&](const NotificationEvent& e) { events.push_back(e); }});
  // The token comes in a signal of its own before the click, so it is kept under the id until the
  // action is invoked.
  delivery.activation_token(5, "xdg-token");
  delivery.activation_token(6, "for another");  // unknown id: nothing kept
  // The returned callable does two things: it runs the default action and reports Clicked together
  // with the stored token.
  delivery.action_invoked(5, "default")();
  // closed() also returns something to run. The first call forgets the entry, so the second comes
  // back empty and Closed is reported once.
  auto on_closed = delivery.closed(5);
  ASSERT_TRUE(on_closed);
  on_closed();
  EXPECT_FALSE(delivery.closed(5));
  EXPECT_EQ(default_runs, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, NotificationEvent::Kind::Clicked);
  EXPECT_EQ(events[0].activation_token, "xdg-token");
  EXPECT_EQ(events[1].kind, NotificationEvent::Kind::Closed);
}

}  // namespace
}  // namespace tallowmere::shell
