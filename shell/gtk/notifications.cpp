/*
 * Sends notifications to the desktop's service over the session bus and carries the service's
 * answers and signals back to the program's callbacks. A request from another thread is posted to
 * the interface thread, where the sender is made on first use. The first send connects, subscribes
 * to the signals and asks for the capabilities; until that is settled notifications wait in the
 * delivery queue, and from then on each new send and each answered call pumps it. Asynchronous
 * callbacks hold weak references, so one that arrives after the sender is gone does nothing but
 * free its data.
 */
#include <exception>

#include "lib/diag.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/notification_image.h"
#include "shell/gtk/notification_sender.h"

namespace tallowmere::shell::gtk {

namespace {

constexpr const char* kServiceName = "org.freedesktop.Notifications";
constexpr const char* kServicePath = "/org/freedesktop/Notifications";
constexpr const char* kServiceInterface = "org.freedesktop.Notifications";
// How long one Notify call may wait for the service's answer.
constexpr int kCallTimeoutMs = 25000;

using WeakSender = std::weak_ptr<NotificationSender>;
// GLib calls this when it drops a signal subscription. Each subscription owns its own
// heap-allocated weak pointer, so none is freed twice.
void free_weak_sender(gpointer data) { delete static_cast<WeakSender*>(data); }

// How long the question for the service's capabilities may take; without an
// answer the body is treated as read for markup (escaped).
constexpr int kCapabilitiesTimeoutMs = 5000;

// What an outstanding Notify call carries to its answer.
struct PendingCall {
  // Weak, so that a call still waiting for its answer does not keep the sender alive.
  WeakSender sender;
  NotificationDelivery::Shown shown;
};

// Builds the argument tuple of Notify as a floating value that the D-Bus call takes over. Both
// builders are consumed by the final g_variant_new, which also copies the strings, so nothing here
// has to outlive the function.
GVariant* notify_parameters(const std::string& app_name, const std::string& fallback_app_id,
                            const NativeNotification& notification, std::uint32_t replaces_id, bool body_markup) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions go out as pairs of key and label. The default one is offered when either callback is
  // set, so a program that only listens for events gets a clickable notification too.
  if (notification.on_default_action || notification.on_event) {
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
  // An image that cannot be decoded leaves out the hint; the notification is still sent without
  // it.
  if (!notification.image.empty()) {
    if (GVariant* image = image_data_hint(notification.image))
      g_variant_builder_add(&hints, "{sv}", "image-data", image);
  }
  // The texts are plain: a service that reads the body as markup gets it escaped.
  GCharPtr escaped(body_markup ? g_markup_escape_text(notification.body.c_str(), -1) : nullptr);
  // Points into either the escaped copy or the notification itself, so both must live until the
  // tuple is built.
  const char* body = escaped ? escaped.get() : notification.body.c_str();
  return g_variant_new("(susssasa{sv}i)", app_name.c_str(), replaces_id, notification.icon.c_str(),
                       notification.title.c_str(), body, &actions, &hints, -1);
}

void run_event(const std::function<void(const NotificationEvent&)>& on_event, NotificationEvent::Kind kind) {
  if (!on_event) return;
  guarded("notification event", [&] { on_event(NotificationEvent{kind, {}}); });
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
    // Zero marks a signal that was never subscribed, as when the sender ends before the bus was
    // reached.
    for (guint subscription : {action_subscription_, closed_subscription_, token_subscription_}) {
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
    }
  }
}

// Until a connection exists the notification only waits in the queue, and connect() is harmless to
// repeat while an attempt is running. Between connected() and the capabilities answer, pump()
// holds it back instead.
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

// Without an id there is nothing to close here. A notification withdrawn while its Notify call is
// outstanding is closed by call_answered, once the service has given it an id.
void NotificationSender::withdraw(std::uint64_t handle) {
  auto id = delivery_.withdraw(handle);
  if (id) close_on_service(*id);
}

void NotificationSender::close_on_service(std::uint32_t id) {
  if (!connection_) return;
  // No callback is passed, so the answer is dropped and the call needs no reference to the sender.
  g_dbus_connection_call(connection_.get(), kServiceName, kServicePath, kServiceInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
                         nullptr, nullptr);
}

// connecting_ stays set through both the bus lookup and the capabilities question. It is cleared
// by connection_failed or capabilities_known, so sends in between start no second attempt.
void NotificationSender::connect() {
  if (connecting_) return;
  connecting_ = true;
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable_.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes the weak pointer back from the C callback, so each return below frees it.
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

// Takes out what the queue will release, ends each as if its call had been answered, and reports
// it as Failed. connection_ stays empty, so a later send tries the bus again.
void NotificationSender::connection_failed() {
  connecting_ = false;
  for (;;) {
    auto notification = delivery_.next();
    if (!notification) break;
    delivery_.call_ended(notification->handle);
    run_event(notification->on_event, NotificationEvent::Kind::Failed);
  }
  delivery_.drop_waiting();
}

void NotificationSender::connected(GDBusConnection* connection) {
  // The caller's holder gives up its reference when its callback returns, so the sender takes one
  // of its own.
  connection_ = ObjectRef<GDBusConnection>::adopt(G_DBUS_CONNECTION(g_object_ref(connection)));
  auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GVariant* parameters, gpointer data) {
    if (auto self = static_cast<WeakSender*>(data)->lock()) self->signal_received(name, parameters);
  };
  auto subscribe = [&](const char* signal) {
    return g_dbus_connection_signal_subscribe(connection, kServiceName, kServiceInterface, signal, kServicePath,
                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                              new WeakSender(weak_from_this()), free_weak_sender);
  };
  // The subscriptions are in place before the first Notify goes out, so an early click or close is
  // not missed. Their ids are kept for the destructor.
  action_subscription_ = subscribe("ActionInvoked");
  closed_subscription_ = subscribe("NotificationClosed");
  token_subscription_ = subscribe("ActivationToken");
  // Whether the service reads the body as markup decides how it is sent: the
  // first notification waits for the answer (or for its time-out).
  g_dbus_connection_call(
      connection, kServiceName, kServicePath, kServiceInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kCapabilitiesTimeoutMs, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WeakSender> weak(static_cast<WeakSender*>(data));
        ErrorHolder error;
        VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        auto self = weak->lock();
        if (!self) return;
        bool markup = true;  // unknown: escaped, which never lets markup through
        if (reply) {
          // A reply settles the question: a list without body-markup means the body goes out
          // unescaped. Only a missing reply keeps the assumption that markup is read.
          markup = false;
          GVariantIter* iter = nullptr;
          const gchar* capability = nullptr;
          g_variant_get(reply.get(), "(as)", &iter);
          while (g_variant_iter_loop(iter, "&s", &capability)) {
            if (g_strcmp0(capability, "body-markup") == 0) markup = true;
          }
          g_variant_iter_free(iter);
        } else {
          diag("notifications: no capabilities: {}", error_message(error));
        }
        // Reached after a failed question as well; otherwise the queued notifications would wait
        // for good.
        self->capabilities_known(markup);
      },
      new WeakSender(weak_from_this()));
}

void NotificationSender::capabilities_known(bool body_markup) {
  connecting_ = false;
  capabilities_known_ = true;
  body_markup_ = body_markup;
  pump();
}

// Sends until next() yields nothing. Each call taken out here must come back through call_ended,
// which call_answered does before it pumps again.
void NotificationSender::pump() {
  if (!capabilities_known_) return;
  while (auto notification = delivery_.next()) call_notify(std::move(*notification));
}

void NotificationSender::call_notify(NativeNotification notification) {
  // Built before the callbacks are moved out below: notify_parameters tests them to decide whether
  // to offer the default action, and a moved-from function may be empty.
  GVariant* parameters =
      notify_parameters(app_name_, app_id_, notification, delivery_.replaces_id(notification.replaces), body_markup_);
  auto* pending = new PendingCall{
      weak_from_this(),
      {notification.handle, std::move(notification.on_default_action), std::move(notification.on_event)}};
  g_dbus_connection_call(
      connection_.get(), kServiceName, kServicePath, kServiceInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
        ErrorHolder error;
        VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // Stays 0 when the call fails, and call_answered takes 0 as not shown.
        guint32 id = 0;
        if (reply) {
          g_variant_get(reply.get(), "(u)", &id);
        } else {
          diag("notification not shown: {}", error_message(error));
        }
        // The strong reference is held across call_answered, so a program callback that releases
        // the sender cannot destroy it halfway through.
        auto self = call->sender.lock();
        if (!self) return;
        self->call_answered(id, std::move(call->shown));
      },
      pending);
}

// Settles one Notify call. The call is ended first, which also tells whether the notification was
// withdrawn meanwhile: then a failed one is not reported, and one that did appear is closed at
// once instead of being recorded.
void NotificationSender::call_answered(std::uint32_t id, NotificationDelivery::Shown shown) {
  const bool withdrawn = delivery_.call_ended(shown.handle);
  if (id == 0) {
    if (!withdrawn) run_event(shown.on_event, NotificationEvent::Kind::Failed);
  } else if (withdrawn) {
    close_on_service(id);
  } else {
    // Copied because shown is moved away next. The id is recorded before the event runs, so a
    // handler that withdraws its notification at once acts on one already known as shown.
    auto on_event = shown.on_event;
    delivery_.shown(id, std::move(shown));
    run_event(on_event, NotificationEvent::Kind::Shown);
  }
  pump();
}

// Checks the argument types before unpacking, since g_variant_get needs a format that matches the
// value. The strings are borrowed from parameters and last only for this call. The id is what ties
// a signal to one of the sender's own notifications.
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
  } else if (signal == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    delivery_.activation_token(id, token != nullptr ? token : "");
  } else if (signal == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (auto on_closed = delivery_.closed(id)) guarded("notification closed", [&] { on_closed(); });
  }
}

// Success means the notification was accepted for delivery, not that it was shown; later failures
// reach the program as events. The lambda owns a copy, because a posted one may run after the
// caller's object is gone.
Status GtkBackend::notify(const NativeNotification& notification) {
  if (loop_->ended()) return fail("the event loop has ended");
  auto deliver = [weak = weak_from_this(), notification]() mutable {
    auto backend = weak.lock();
    if (!backend) return;
    // Created and used on the interface thread alone, so no lock guards it. Without a product name
    // the app id serves as the sender's name.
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

Status GtkBackend::withdraw_notification(std::uint64_t handle) {
  if (loop_->ended()) return fail("the event loop has ended");
  auto withdraw = [weak = weak_from_this(), handle] {
    auto backend = weak.lock();
    // If nothing was ever sent there is no sender and nothing to withdraw, so none is created for
    // it.
    if (backend && backend->notifications_) backend->notifications_->withdraw(handle);
  };
  if (on_ui_thread()) {
    withdraw();
  } else {
    loop_->post(std::move(withdraw));
  }
  return {};
}

}  // namespace tallowmere::shell::gtk
