#include <exception>

#include "lib/diag.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/notification_sender.h"

namespace tallowmere::shell::gtk {

namespace {

constexpr const char* kServiceName = "org.freedesktop.Notifications";
constexpr const char* kServicePath = "/org/freedesktop/Notifications";
constexpr const char* kServiceInterface = "org.freedesktop.Notifications";
// How long one Notify call may wait for the service's answer.
constexpr int kCallTimeoutMs = 25000;

using WeakSender = std::weak_ptr<NotificationSender>;
void free_weak_sender(gpointer data) { delete static_cast<WeakSender*>(data); }

// What an outstanding Notify call carries to its answer.
struct PendingCall {
  WeakSender sender;
  std::function<void()> on_default_action;
};

GVariant* notify_parameters(const std::string& app_name, const std::string& fallback_app_id,
                            const NativeNotification& notification) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (notification.on_default_action) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const std::string& app_id = notification.app_id.empty() ? fallback_app_id : notification.app_id;
  if (!app_id.empty()) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
  if (!notification.sound.empty()) {
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(notification.sound.c_str()));
  }
  return g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, notification.icon.c_str(), notification.title.c_str(),
                       notification.body.c_str(), &actions, &hints, -1);
}

}  // namespace

std::shared_ptr<NotificationSender> NotificationSender::create(std::string app_name, std::string app_id) {
  return std::shared_ptr<NotificationSender>(new NotificationSender(std::move(app_name), std::move(app_id)));
}

NotificationSender::NotificationSender(std::string app_name, std::string app_id)
    : app_name_(std::move(app_name)),
      app_id_(std::move(app_id)),
      cancellable_(ObjectRef<GCancellable>::adopt(g_cancellable_new())) {}

NotificationSender::~NotificationSender() {
  // Outstanding calls end as cancelled and find no sender.
  g_cancellable_cancel(cancellable_.get());
  if (connection_) {
    if (action_subscription_ != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), action_subscription_);
    if (closed_subscription_ != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), closed_subscription_);
  }
}

void NotificationSender::send(NativeNotification notification) {
  if (!delivery_.hand_over(std::move(notification))) {
    diag("notification dropped: {} already wait for the notification service", delivery_.waiting());
    return;
  }
  if (!connection_) {
    connect();
    return;
  }
  pump();
}

void NotificationSender::connect() {
  if (connecting_) return;
  connecting_ = true;
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable_.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WeakSender> weak(static_cast<WeakSender*>(data));
        ErrorHolder error;
        auto connection = ObjectRef<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
        auto self = weak->lock();
        if (!self) return;
        if (!connection) {
          diag("notifications: no session bus: {}", error_message(error));
          self->connection_failed();
          return;
        }
        self->connected(connection.get());
      },
      new WeakSender(weak_from_this()));
}

void NotificationSender::connection_failed() {
  connecting_ = false;
  delivery_.drop_waiting();
}

void NotificationSender::connected(GDBusConnection* connection) {
  connecting_ = false;
  connection_ = ObjectRef<GDBusConnection>::adopt(G_DBUS_CONNECTION(g_object_ref(connection)));
  auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GVariant* parameters, gpointer data) {
    if (auto self = static_cast<WeakSender*>(data)->lock()) self->signal_received(name, parameters);
  };
  action_subscription_ = g_dbus_connection_signal_subscribe(
      connection, kServiceName, kServiceInterface, "ActionInvoked", kServicePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_signal, new WeakSender(weak_from_this()), free_weak_sender);
  closed_subscription_ = g_dbus_connection_signal_subscribe(
      connection, kServiceName, kServiceInterface, "NotificationClosed", kServicePath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_signal, new WeakSender(weak_from_this()), free_weak_sender);
  pump();
}

void NotificationSender::pump() {
  while (auto notification = delivery_.next()) call_notify(std::move(*notification));
}

void NotificationSender::call_notify(NativeNotification notification) {
  GVariant* parameters = notify_parameters(app_name_, app_id_, notification);
  auto* pending = new PendingCall{weak_from_this(), std::move(notification.on_default_action)};
  g_dbus_connection_call(
      connection_.get(), kServiceName, kServicePath, kServiceInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
        ErrorHolder error;
        VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        guint32 id = 0;
        if (reply) {
          g_variant_get(reply.get(), "(u)", &id);
        } else {
          diag("notification not shown: {}", error_message(error));
        }
        auto self = call->sender.lock();
        if (!self) return;
        self->call_answered(id, reply ? std::move(call->on_default_action) : nullptr);
      },
      pending);
}

void NotificationSender::call_answered(std::uint32_t id, std::function<void()> on_default_action) {
  delivery_.call_ended();
  if (id != 0 && on_default_action) delivery_.shown(id, std::move(on_default_action));
  pump();
}

void NotificationSender::signal_received(const char* name, GVariant* parameters) {
  const std::string signal = name != nullptr ? name : "";
  if (signal == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    if (auto action = delivery_.action_invoked(id, key != nullptr ? key : "")) {
      // Exceptions never travel into GLib's dispatch.
      guarded("notification action", [&] { action(); });
    }
  } else if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    delivery_.closed(id);
  }
}

Status GtkBackend::notify(const NativeNotification& notification) {
  if (loop_->ended()) return fail("the event loop has ended");
  auto deliver = [weak = weak_from_this(), notification]() mutable {
    auto backend = weak.lock();
    if (!backend) return;
    if (!backend->notifications_) {
      const std::string& name =
          backend->options_.product_name.empty() ? backend->options_.app_id : backend->options_.product_name;
      backend->notifications_ = NotificationSender::create(name, backend->options_.app_id);
    }
    backend->notifications_->send(std::move(notification));
  };
  if (on_ui_thread()) {
    deliver();
  } else {
    loop_->post(std::move(deliver));
  }
  return {};
}

}  // namespace tallowmere::shell::gtk
