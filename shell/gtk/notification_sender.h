// Native notifications on the desktop's notification service
// (org.freedesktop.Notifications), sent from the interface thread with
// asynchronous D-Bus calls: nothing waits for the service, no thread is
// started, and a service that never answers holds at most the bounded queue of
// NotificationDelivery. The default action of a notification runs on the
// interface thread when the service reports it invoked. The service is asked
// once for its capabilities, before the first notification: a body goes out
// escaped unless the service is known not to read markup. Interface thread
// only.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "shell/gtk/glib_holders.h"
#include "shell/notification_delivery.h"
#include "shell/types.h"

namespace tallowmere::shell::gtk {

class NotificationSender : public std::enable_shared_from_this<NotificationSender> {
 public:
  // app_name: the name notifications are sent in; app_id: the desktop entry
  // of notifications that name none.
  static std::shared_ptr<NotificationSender> create(std::string app_name, std::string app_id);
  ~NotificationSender();
  NotificationSender(const NotificationSender&) = delete;
  NotificationSender& operator=(const NotificationSender&) = delete;

  // Queues the notification and sends what the bounds allow.
  void send(NativeNotification notification);
  // Withdraws the notification with this handle (see NotificationDelivery::withdraw).
  void withdraw(std::uint64_t handle);

 private:
  NotificationSender(std::string app_name, std::string app_id);
  void connect();
  void connected(GDBusConnection* connection);
  void connection_failed();
  void capabilities_known(bool body_markup);
  void pump();
  void call_notify(NativeNotification notification);
  void call_answered(std::uint32_t id, NotificationDelivery::Shown shown);
  void close_on_service(std::uint32_t id);
  void signal_received(const char* name, GVariant* parameters);

  std::string app_name_;
  std::string app_id_;
  NotificationDelivery delivery_;
  ObjectRef<GCancellable> cancellable_;
  ObjectRef<GDBusConnection> connection_;
  bool connecting_ = false;
  bool capabilities_known_ = false;
  bool body_markup_ = true;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  guint token_subscription_ = 0;
};

}  // namespace tallowmere::shell::gtk
