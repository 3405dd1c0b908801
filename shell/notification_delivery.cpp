#include "shell/notification_delivery.h"

#include <algorithm>

namespace tallowmere::shell {

bool NotificationDelivery::hand_over(NativeNotification notification) {
  if (waiting_.size() >= limits_.waiting) return false;
  waiting_.push_back(std::move(notification));
  return true;
}

std::optional<NativeNotification> NotificationDelivery::next() {
  if (waiting_.empty() || in_flight_ >= limits_.in_flight) return std::nullopt;
  NativeNotification notification = std::move(waiting_.front());
  waiting_.pop_front();
  ++in_flight_;
  return notification;
}

void NotificationDelivery::call_ended() {
  if (in_flight_ > 0) --in_flight_;
}

void NotificationDelivery::shown(std::uint32_t id, std::function<void()> on_default_action) {
  if (!on_default_action || limits_.actions == 0) return;
  // A service that reuses an id replaces the earlier notification.
  closed(id);
  while (actions_.size() >= limits_.actions) actions_.pop_front();
  actions_.emplace_back(id, std::move(on_default_action));
}

std::function<void()> NotificationDelivery::action_invoked(std::uint32_t id, std::string_view key) {
  if (key != "default") return nullptr;
  auto found = std::find_if(actions_.begin(), actions_.end(), [id](const auto& entry) { return entry.first == id; });
  if (found == actions_.end()) return nullptr;
  return found->second;
}

void NotificationDelivery::closed(std::uint32_t id) {
  std::erase_if(actions_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace tallowmere::shell
