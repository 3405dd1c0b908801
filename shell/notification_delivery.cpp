/*
 * Bounds how many notifications are out with the service and keeps, by service id, what the shown
 * ones carry. A notification goes from waiting_ through next() into flight, and shown() files it
 * in shown_ until it closes, is withdrawn or is pushed out. Each notification that next() gives
 * out needs one call_ended() to free its slot. Callbacks are handed back to the caller, not run
 * here.
 */
#include "shell/notification_delivery.h"

#include <algorithm>

namespace tallowmere::shell {

bool NotificationDelivery::hand_over(NativeNotification notification) {
  if (waiting_.size() >= limits_.waiting) return false;
  waiting_.push_back(std::move(notification));
  return true;
}

std::optional<NativeNotification> NotificationDelivery::next() {
  // Only the front is looked at, so a replacement that has to wait also holds back everything
  // behind it, which keeps the order.
  if (waiting_.empty() || in_flight_ >= limits_.in_flight) return std::nullopt;
  // A replacement waits for the id of the notification it replaces.
  if (waiting_.front().replaces != 0 && calls_out_.contains(waiting_.front().replaces)) return std::nullopt;
  NativeNotification notification = std::move(waiting_.front());
  waiting_.pop_front();
  ++in_flight_;
  // Handle 0 names nothing: such a call counts in in_flight_ but can't be withdrawn.
  if (notification.handle != 0) calls_out_.insert(notification.handle);
  return notification;
}

bool NotificationDelivery::call_ended(std::uint64_t handle) {
  // The count is unsigned: taking 1 from 0 would wrap to a huge value, and next() would then
  // refuse everything.
  if (in_flight_ > 0) --in_flight_;
  if (handle == 0) return false;
  calls_out_.erase(handle);
  // Erasing uses up the mark, so a withdrawal is reported once.
  return withdrawn_.erase(handle) > 0;
}

void NotificationDelivery::shown(std::uint32_t id, Shown shown) {
  // A service that reuses an id (a replacement) replaces the earlier entry.
  std::erase_if(shown_, [id](const Entry& entry) { return entry.id == id; });
  // The earlier entry is already gone here, so a replacement that carries nothing still clears it.
  if (!shown.on_default_action && !shown.on_event && shown.handle == 0) return;
  // With a limit of 0 the loop below would reach pop_front() on an empty deque, as 0 >= 0 holds.
  if (limits_.actions == 0) return;
  while (shown_.size() >= limits_.actions) shown_.pop_front();
  shown_.push_back(Entry{id, std::move(shown), {}});
}

void NotificationDelivery::shown(std::uint32_t id, std::function<void()> on_default_action) {
  shown(id, Shown{0, std::move(on_default_action), nullptr});
}

std::uint32_t NotificationDelivery::replaces_id(std::uint64_t handle) const {
  if (handle == 0) return 0;
  auto found =
      std::find_if(shown_.begin(), shown_.end(), [handle](const Entry& e) { return e.shown.handle == handle; });
  return found == shown_.end() ? 0 : found->id;
}

void NotificationDelivery::activation_token(std::uint32_t id, std::string token) {
  auto found = std::find_if(shown_.begin(), shown_.end(), [id](const Entry& e) { return e.id == id; });
  if (found != shown_.end()) found->activation_token = std::move(token);
}

std::function<void()> NotificationDelivery::action_invoked(std::uint32_t id, std::string_view key) {
  if (key != "default") return nullptr;
  auto found = std::find_if(shown_.begin(), shown_.end(), [id](const Entry& e) { return e.id == id; });
  if (found == shown_.end()) return nullptr;
  if (!found->shown.on_default_action && !found->shown.on_event) return nullptr;
  // Captures copies, because closed() may erase the entry before the returned function runs.
  return [action = found->shown.on_default_action, on_event = found->shown.on_event, token = found->activation_token] {
    if (action) action();
    if (on_event) on_event(NotificationEvent{NotificationEvent::Kind::Clicked, token});
  };
}

std::function<void()> NotificationDelivery::closed(std::uint32_t id) {
  auto found = std::find_if(shown_.begin(), shown_.end(), [id](const Entry& e) { return e.id == id; });
  if (found == shown_.end()) return nullptr;
  // Moved out first, since the erase destroys the entry that holds it.
  auto on_event = std::move(found->shown.on_event);
  shown_.erase(found);
  if (!on_event) return nullptr;
  return [on_event = std::move(on_event)] { on_event(NotificationEvent{NotificationEvent::Kind::Closed, {}}); };
}

std::optional<std::uint32_t> NotificationDelivery::withdraw(std::uint64_t handle) {
  if (handle == 0) return std::nullopt;
  auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                              [handle](const NativeNotification& n) { return n.handle == handle; });
  if (waiting != waiting_.end()) {
    waiting_.erase(waiting);
    return std::nullopt;
  }
  if (calls_out_.contains(handle)) {
    // The service's id isn't known yet, so the mark leaves the closing to whoever calls
    // call_ended().
    withdrawn_.insert(handle);
    return std::nullopt;
  }
  auto found =
      std::find_if(shown_.begin(), shown_.end(), [handle](const Entry& e) { return e.shown.handle == handle; });
  if (found == shown_.end()) return std::nullopt;
  const std::uint32_t id = found->id;
  shown_.erase(found);
  return id;
}

}  // namespace tallowmere::shell
