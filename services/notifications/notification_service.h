// The notification component: the page's web notifications, forwarded by the
// notification bridge script, become native notifications sent in the name
// of the application identifier.
#pragma once

#include <string>

#include "services/notifications/notification_options.h"
#include "shell/app.h"

namespace tallowmere::notifications {

class NotificationService final : public shell::Service {
 public:
  // app_id: the application identifier the notifications are sent in the
  // name of; default_title: the product name, for options without a title.
  NotificationService(std::string app_id, std::string default_title);

  std::string_view name() const override { return "notification"; }
  // notify, request_permission and is_permission_granted; nullopt for every
  // other command.
  std::optional<shell::CommandReply> handle_command(shell::App& app, std::string_view command,
                                                    const std::string& args_json) override;

  // The native notification for these options.
  shell::NativeNotification native_notification(const NotificationOptions& options) const;

 private:
  std::string app_id_;
  std::string default_title_;
};

}  // namespace tallowmere::notifications
