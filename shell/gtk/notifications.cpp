// Native notifications through libnotify. Showing one is a synchronous D-Bus
// call, so it runs on a thread of its own; delivery failures are dropped.
#include <libnotify/notify.h>

#include <mutex>
#include <thread>

#include "lib/diag.h"
#include "shell/gtk/glib_holders.h"
#include "shell/gtk/gtk_backend_impl.h"

namespace tallowmere::shell::gtk {

namespace {

void show_notification(const NativeNotification& notification, const std::string& fallback_app_id) {
  NotifyNotification* raw = notify_notification_new(notification.title.c_str(),
                                                    notification.body.empty() ? nullptr : notification.body.c_str(),
                                                    notification.icon.empty() ? nullptr : notification.icon.c_str());
  auto shown = ObjectRef<NotifyNotification>::adopt(raw);
  const std::string& app_id = notification.app_id.empty() ? fallback_app_id : notification.app_id;
  if (!app_id.empty()) {
    notify_notification_set_hint(shown.get(), "desktop-entry", g_variant_new_string(app_id.c_str()));
  }
  if (!notification.sound.empty()) {
    notify_notification_set_hint(shown.get(), "sound-name", g_variant_new_string(notification.sound.c_str()));
  }
  ErrorHolder error;
  if (!notify_notification_show(shown.get(), error.out())) diag("notification not shown: {}", error.message());
}

}  // namespace

Status GtkBackend::notify(const NativeNotification& notification) {
  static std::once_flag init_once;
  std::call_once(init_once, [this] {
    const std::string& name = options_.product_name.empty() ? options_.app_id : options_.product_name;
    notify_init(name.c_str());
  });
  if (!notify_is_initted()) return fail("the notification service could not be set up");
  std::thread([notification, app_id = options_.app_id] { show_notification(notification, app_id); }).detach();
  return {};
}

}  // namespace tallowmere::shell::gtk
