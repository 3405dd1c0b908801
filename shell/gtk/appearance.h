// Follows the desktop's light/dark preference: the settings portal's
// org.freedesktop.appearance color-scheme, read once at start and then
// followed through SettingChanged, sets GTK's prefer-dark setting, which the
// shell's dialogs and the web view's prefers-color-scheme both follow. With
// no portal, or no preference, the GTK theme decides as before. Everything is
// asynchronous: nothing waits for the bus.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>

#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

class SystemAppearance {
 public:
  // Starts the bus connection and the first read; interface thread.
  SystemAppearance();
  ~SystemAppearance();
  SystemAppearance(const SystemAppearance&) = delete;
  SystemAppearance& operator=(const SystemAppearance&) = delete;

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer data);
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
  static void on_read_legacy(GObject* source, GAsyncResult* result, gpointer data);
  static void finish_read(GObject* source, GAsyncResult* result, gpointer data, bool fall_back);
  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer data);
  void read(const char* method, GAsyncReadyCallback done);
  void apply(std::optional<std::uint32_t> color_scheme);

  ObjectRef<GCancellable> cancellable_;
  ObjectRef<GDBusConnection> bus_;
  guint subscription_ = 0;
  bool initial_prefer_dark_ = false;
  bool changed_seen_ = false;  // a change arrived: a late first read must not undo it
};

}  // namespace tallowmere::shell::gtk
