// The order and the bounds of notification delivery, apart from the calls to
// the desktop's notification service that carry it out. Notifications leave
// in the order they were handed over; at most `in_flight` calls wait for the
// service at once and at most `waiting` more wait their turn (a notification
// handed over beyond that is dropped), so a service that never answers costs
// a bounded amount of memory and no thread. What shown notifications carry
// (their default action, their events, the caller's handle and the
// activation token the service gave) is kept by the service's id until the
// notification closes, at most `actions` of them (the oldest is forgotten
// first). A notification that replaces another one still waiting for its
// call's answer waits until that answer, so that it can take its id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shell/types.h"

namespace tallowmere::shell {

class NotificationDelivery {
 public:
  struct Limits {
    std::size_t in_flight = 8;
    std::size_t waiting = 64;
    std::size_t actions = 64;
  };

  // What a shown notification keeps.
  struct Shown {
    std::uint64_t handle = 0;
    std::function<void()> on_default_action;
    std::function<void(const NotificationEvent&)> on_event;
  };

  NotificationDelivery() = default;
  explicit NotificationDelivery(Limits limits) : limits_(limits) {}

  // Queues a notification; false when the queue is full and it was dropped.
  bool hand_over(NativeNotification notification);
  // The next notification to send, when a call may start now; counts it as
  // in flight. The service id it replaces is replaces_id(its `replaces`).
  std::optional<NativeNotification> next();
  // A call ended (answered, failed or timed out), for the notification with
  // this handle (0: none). True when that notification was withdrawn while
  // the call was out: the caller closes it at once if it was shown.
  bool call_ended(std::uint64_t handle = 0);

  // The service showed a notification under `id`; remember what it carries.
  // Nothing is kept for a notification with no action, events or handle.
  void shown(std::uint32_t id, Shown shown);
  void shown(std::uint32_t id, std::function<void()> on_default_action);
  // The service's id of the shown notification with this handle; 0: none.
  std::uint32_t replaces_id(std::uint64_t handle) const;
  // The service's ActivationToken(id, token), sent before its ActionInvoked.
  void activation_token(std::uint32_t id, std::string token);
  // What to run for the service's ActionInvoked(id, key): for key "default"
  // the notification's default action and its Clicked event (with the
  // activation token given for it); else nothing.
  std::function<void()> action_invoked(std::uint32_t id, std::string_view key);
  // The service closed the notification: it is forgotten. What to run: its
  // Closed event (nothing when it has none).
  std::function<void()> closed(std::uint32_t id);
  // Withdraws the notification with this handle: dropped when still waiting,
  // marked when its call is out (see call_ended), forgotten when shown. The
  // service's id to close, when it is shown.
  std::optional<std::uint32_t> withdraw(std::uint64_t handle);
  // Drops every queued notification (the service cannot be reached).
  void drop_waiting() { waiting_.clear(); }

  std::size_t in_flight() const { return in_flight_; }
  std::size_t waiting() const { return waiting_.size(); }
  std::size_t actions() const { return shown_.size(); }

 private:
  struct Entry {
    std::uint32_t id = 0;
    Shown shown;
    std::string activation_token;
  };

  Limits limits_;
  std::deque<NativeNotification> waiting_;
  std::size_t in_flight_ = 0;
  std::set<std::uint64_t> calls_out_;  // handles whose call is out
  std::set<std::uint64_t> withdrawn_;  // of those, the ones withdrawn meanwhile
  std::deque<Entry> shown_;
};

}  // namespace tallowmere::shell
