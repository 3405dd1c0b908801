#include "services/notifications/notification_service.h"

#include "lib/diag.h"

namespace tallowmere::notifications {

NotificationService::NotificationService(std::string app_id, std::string default_title)
    : app_id_(std::move(app_id)), default_title_(std::move(default_title)) {}

shell::NativeNotification NotificationService::native_notification(const NotificationOptions& options) const {
  shell::NativeNotification native;
  native.app_id = app_id_;
  native.title = options.title.value_or(default_title_);
  native.body = options.body.value_or("");
  native.icon = options.icon.value_or("");
  native.sound = options.sound.value_or("");
  return native;
}

std::optional<shell::CommandReply> NotificationService::handle_command(shell::App& app, std::string_view command,
                                                                       const std::string& args_json) {
  if (command == "notify") {
    auto options = read_notify_arguments(args_json);
    if (!options) return shell::CommandReply{false, options.error().message};
    // The backend hands it over asynchronously; delivery failures are dropped.
    if (auto status = app.backend().notify(native_notification(*options)); !status) {
      diag("notification not handed over: {}", status.error().message);
    }
    return shell::CommandReply{true, "null"};
  }
  if (command == "request_permission") return shell::CommandReply{true, "\"granted\""};
  if (command == "is_permission_granted") return shell::CommandReply{true, "true"};
  return std::nullopt;
}

}  // namespace tallowmere::notifications
