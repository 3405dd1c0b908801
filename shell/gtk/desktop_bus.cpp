// The backend's talks with the desktop over the session bus that are not a
// window's: showing a saved file in the file manager, and the progress on the
// application's launcher entry (the Unity launcher API, which docks and task
// bars of several desktops read).
#include <gio/gio.h>

#include <string>

#include "lib/child_environment.h"
#include "lib/diag.h"
#include "shell/gtk/glib_holders.h"
#include "shell/gtk/gtk_backend_impl.h"
#include "shell/gtk/ui_call.h"

namespace tallowmere::shell::gtk {

namespace {

GDBusConnection* session_bus() {
  // GLib keeps one shared session connection per process; this takes it.
  static GDBusConnection* bus = [] {
    ErrorHolder error;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (connection == nullptr) diag("no session bus: {}", error_message(error));
    return connection;
  }();
  return bus;
}

void open_folder_of(const std::string& path) {
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  if (!uri) return;
  // The file manager gets this process's environment less what it set for itself alone.
  auto context = ObjectRef<GAppLaunchContext>::adopt(g_app_launch_context_new());
  for (const auto& name : child_environment::names_for_this_process_only()) {
    g_app_launch_context_unsetenv(context.get(), name.c_str());
  }
  ErrorHolder error;
  if (!g_app_info_launch_default_for_uri(uri.get(), context.get(), error.out())) {
    diag("cannot open {}: {}", uri.get(), error_message(error));
  }
}

}  // namespace

Status GtkBackend::reveal_file(const std::string& path) {
  loop_->post([path] {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    GDBusConnection* bus = session_bus();
    if (!uri || bus == nullptr) {
      open_folder_of(path);
      return;
    }
    const gchar* uris[] = {uri.get(), nullptr};
    auto* kept = new std::string(path);
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::string> path(static_cast<std::string*>(data));
          ErrorHolder error;
          VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
          if (reply) return;
          diag("no file manager to show {}: {}", *path, error_message(error));
          open_folder_of(*path);
        },
        kept);
  });
  return {};
}

Status GtkBackend::set_launcher_progress(std::optional<double> progress) {
  const std::string app_uri = "application://" + options_.app_id + ".desktop";
  loop_->post([app_uri, progress] {
    GDBusConnection* bus = session_bus();
    if (bus == nullptr) return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress.value_or(0.0)));
    g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(progress.has_value()));
    // The object path only has to be stable and valid; listeners match on the
    // interface and the application address.
    const std::string object = "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(app_uri.c_str()));
    ErrorHolder error;
    if (!g_dbus_connection_emit_signal(bus, nullptr, object.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &properties), error.out())) {
      diag("launcher progress not sent: {}", error_message(error));
    }
  });
  return {};
}

}  // namespace tallowmere::shell::gtk
