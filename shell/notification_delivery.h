// The order and the bounds of notification delivery, apart from the calls to
// the desktop's notification service that carry it out. Notifications leave
// in the order they were handed over; at most `in_flight` calls wait for the
// service at once and at most `waiting` more wait their turn (a notification
// handed over beyond that is dropped), so a service that never answers costs
// a bounded amount of memory and no thread. The default actions of shown
// notifications are kept by the service's id until the notification closes,
// at most `actions` of them (the oldest is forgotten first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "shell/types.h"

namespace tallowmere::shell {

class NotificationDelivery {
 public:
  struct Limits {
    std::size_t in_flight = 8;
    std::size_t waiting = 64;
    std::size_t actions = 64;
  };

  NotificationDelivery() = default;
  explicit NotificationDelivery(Limits limits) : limits_(limits) {}

  // Queues a notification; false when the queue is full and it was dropped.
  bool hand_over(NativeNotification notification);
  // The next notification to send, when a call may start now; counts it as in flight.
  std::optional<NativeNotification> next();
  // A call ended (answered, failed or timed out).
  void call_ended();

  // The service showed a notification under `id`; remember its default action.
  void shown(std::uint32_t id, std::function<void()> on_default_action);
  // The action to run for the service's ActionInvoked(id, key): the default
  // action of that notification for key "default", else nothing.
  std::function<void()> action_invoked(std::uint32_t id, std::string_view key);
  // The service closed the notification: its action is forgotten.
  void closed(std::uint32_t id);
  // Drops every queued notification (the service cannot be reached).
  void drop_waiting() { waiting_.clear(); }

  std::size_t in_flight() const { return in_flight_; }
  std::size_t waiting() const { return waiting_.size(); }
  std::size_t actions() const { return actions_.size(); }

 private:
  Limits limits_;
  std::deque<NativeNotification> waiting_;
  std::size_t in_flight_ = 0;
  std::deque<std::pair<std::uint32_t, std::function<void()>>> actions_;
};

}  // namespace tallowmere::shell
