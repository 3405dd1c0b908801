// The desktop's side of the private session bus, for tests: a tray host
// (StatusNotifierWatcher), a notification service, and a client that calls
// the program's objects while the test turns the loop.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "test_env.h"

namespace tallowmere::shell::gtk::testing {

// A second connection to the private bus, playing the desktop's side: a tray
// host (StatusNotifierWatcher) and a client of the item and its menu.
class DesktopSide {
 public:
  // Opens a connection of its own, so the desktop side has a separate bus identity and can be
  // closed without touching the program's connection. The message bus flag makes GDBus register
  // with the bus daemon, which is needed before names can be owned.
  DesktopSide() {
    GError* error = nullptr;
    connection_ =
        g_dbus_connection_new_for_address_sync(session_bus_address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
  }
  // Names and objects are given up while the connection still exists, and each node description is
  // released only after the object built from it is unregistered. Members still at zero or null
  // were never set up and are skipped.
  ~DesktopSide() {
    for (GVariant* n : notifications) g_variant_unref(n);
    if (notifications_owner_ != 0) g_bus_unown_name(notifications_owner_);
    if (notifications_object_ != 0) g_dbus_connection_unregister_object(connection_, notifications_object_);
    if (notifications_node_ != nullptr) g_dbus_node_info_unref(notifications_node_);
    stop_watcher();
    if (watcher_object_ != 0) g_dbus_connection_unregister_object(connection_, watcher_object_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  // Starts a tray host that records RegisterStatusNotifierItem calls.
  void start_watcher() {
    // The object is registered once and stays when stop_watcher() gives up the name, so a later
    // start only has to claim the name again. That lets a test make the tray host vanish and
    // return.
    if (watcher_object_ == 0) {
      node_ = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.kde.StatusNotifierWatcher'>"
          "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
          "</interface></node>",
          nullptr);
      // Lambdas without captures convert to the C callbacks GDBus expects; the instance reaches
      // them through the user data given at registration.
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
            const gchar* service = nullptr;
            // The "&s" format lends a pointer into the parameters, so the text is copied into
            // registered before the invocation ends.
            g_variant_get(parameters, "(&s)", &service);
            static_cast<DesktopSide*>(data)->registered.emplace_back(service);
            // The method has no out arguments, so a null value serves as the empty reply; without
            // one the caller would wait for its timeout.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
          nullptr,
          nullptr,
          {}};
      watcher_object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node_->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
    }
    // Reset before the name is requested, or a second start would see the flag left by the first
    // and return too early.
    owned_ = false;
    owner_ = g_bus_own_name_on_connection(
        connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<DesktopSide*>(data)->owned_ = true; }, nullptr,
        this, nullptr);
    // The bus reports the acquired name through the main loop, so the loop has to turn for the
    // flag to change.
    EXPECT_TRUE(pump_until([&] { return owned_; }));
  }
  void stop_watcher() {
    if (owner_ != 0) g_bus_unown_name(owner_);
    // Clearing the id makes a repeated stop harmless, such as the destructor's call after a test
    // has already stopped the watcher.
    owner_ = 0;
  }

  // Calls a method and waits for the answer (the item answers on this thread).
  GVariant* call(const std::string& destination, const std::string& path, const char* interface, const char* method,
                 GVariant* parameters, std::string* error_text = nullptr) {
    struct Outcome {
      bool done = false;
      GVariant* reply = nullptr;
      std::string error;
    } outcome;
    // The call is asynchronous because the called object is served by this same thread: a blocking
    // call would stop the loop that has to produce the answer. The limit of 5000 is in
    // milliseconds.
    g_dbus_connection_call(
        connection_, destination.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          GError* error = nullptr;
          out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          // The message is copied before the error is freed. On failure reply stays null.
          if (error != nullptr) out->error = error->message;
          g_clear_error(&error);
          out->done = true;
        },
        &outcome);
    EXPECT_TRUE(pump_until([&] { return outcome.done; }));
    if (error_text != nullptr) *error_text = outcome.error;
    EXPECT_TRUE(outcome.error.empty()) << method << ": " << outcome.error;
    // The caller owns the returned reference and must unref it; it is null when the call failed.
    return outcome.reply;
  }

  // Get wraps its answer in a variant inside a tuple. Unpacking with "(v)" gives a new reference
  // to the inner value, so the outer reply can be released at once. The caller must unref the
  // result, which is null when the call failed.
  GVariant* property(const std::string& destination, const char* name) {
    GVariant* reply = call(destination, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    return boxed;
  }

  // Starts a notification service that records each Notify call.
  void start_notification_server() {
    notifications_node_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          const std::string name = method;
          auto* self = static_cast<DesktopSide*>(data);
          if (name == "GetCapabilities") {
            // The "^as" format takes a null-terminated array of C strings and copies them, so
            // borrowed pointers suffice. The list is read anew on each request, so a test has to
            // fill capabilities before the program asks.
            std::vector<const gchar*> names;
            for (const auto& c : self->capabilities) names.push_back(c.c_str());
            names.push_back(nullptr);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", names.data()));
          } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
          } else if (name == "Notify") {
            // The parameters belong to the invocation, so an extra reference keeps the whole tuple
            // for the test; the destructor drops it.
            self->notifications.push_back(g_variant_ref(parameters));
            // New ids come from the number of calls recorded so far, this one included. Calls with
            // replaces 0, 1 and 0 are thus answered 1, 1 and 3, since the replacement counts as a
            // call too.
            guint32 replaces = 0;
            g_variant_get_child(parameters, 1, "u", &replaces);
            // A replacement keeps the id it replaces, as services do.
            g_dbus_method_invocation_return_value(
                invocation,
                g_variant_new("(u)", replaces != 0 ? replaces : static_cast<guint32>(self->notifications.size())));
          } else if (name == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            // The id is only recorded; no NotificationClosed signal follows from here.
            self->closed.push_back(id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
          } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr,
        nullptr,
        {}};
    // The object is in place before the name is claimed, so a client that reacts to the name finds
    // something to call.
    notifications_object_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                          notifications_node_->interfaces[0], &vtable, this, nullptr, nullptr);
    bool owned = false;
    notifications_owner_ = g_bus_own_name_on_connection(
        connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned,
        nullptr);
    EXPECT_TRUE(pump_until([&] { return owned; }));
  }

  // Acts as the user on the shown notification `id`, as a notification
  // service reports it: ActionInvoked(id, key), then NotificationClosed(id, 2).
  void invoke_action(guint32 id, const char* key) {
    // With no destination the signals are broadcast, so the program receives them only if it
    // subscribed. Both go out on one connection, which keeps ActionInvoked ahead of
    // NotificationClosed.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, key),
                                  nullptr);
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed", g_variant_new("(uu)", id, 2u),
                                  nullptr);
  }

  // Emits ActivationToken(id, token), as a service does before ActionInvoked.
  void activation_token(guint32 id, const char* token) {
    // Sent on its own, so a test that wants a token calls this before invoke_action() with the
    // same id.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActivationToken", g_variant_new("(us)", id, token),
                                  nullptr);
  }

  // The service argument of each RegisterStatusNotifierItem call, in order of arrival.
  std::vector<std::string> registered;
  // Each entry holds a reference that the destructor releases, so a test that removes one must
  // unref it itself.
  std::vector<GVariant*> notifications;   // the parameters of each Notify call
  std::vector<std::string> capabilities;  // what GetCapabilities answers
  std::vector<guint32> closed;            // the ids of each CloseNotification call

 private:
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  // GLib's registration and name ids are never zero, so zero marks what is not held, here and in
  // the ids below.
  guint watcher_object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  GDBusNodeInfo* notifications_node_ = nullptr;
  guint notifications_object_ = 0;
  guint notifications_owner_ = 0;
};

}  // namespace tallowmere::shell::gtk::testing
