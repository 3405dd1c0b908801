// The tray icon: an org.kde.StatusNotifierItem of our own on the session bus,
// with its menu exported by a dbusmenu server built from the same GTK menu
// that a right click pops up. Activate is a left click released,
// SecondaryActivate a middle click, ContextMenu shows the menu.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"
#include "shell/backend.h"
#include "shell/gtk/glib_holders.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/menu_builder.h"

namespace tallowmere::shell::gtk {

class UiLoop;

class StatusNotifierTray final : public Tray, public std::enable_shared_from_this<StatusNotifierTray> {
 public:
  // Without a session bus the tray is made but not shown; a malformed icon
  // or menu is an error.
  static Result<std::shared_ptr<StatusNotifierTray>> create(const TrayOptions& options,
                                                            const BackendOptions& backend_options,
                                                            std::shared_ptr<const MenuBinding> binding,
                                                            CheckMarkRegistry& marks, std::shared_ptr<UiLoop> loop);
  ~StatusNotifierTray() override;
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

  const std::string& id() const override { return id_; }
  // The well-known name the item owns once the session bus is reached.
  const std::string& bus_name() const { return bus_name_; }
  const std::string& menu_path() const { return menu_path_; }
  GtkMenu* menu() const { return GTK_MENU(menu_.get()); }

 private:
  StatusNotifierTray() = default;
  void on_bus(ObjectRef<GDBusConnection> connection);
  Status export_on_bus();
  void try_register_with_watcher();
  void click(MouseButton button);
  GVariant* property(const char* name);

  static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError** error, gpointer data);

  std::string id_;
  std::string title_;
  std::string tooltip_;
  std::string bus_name_;
  std::string menu_path_;
  bool menu_on_left_click_ = false;
  std::function<void(const TrayClick&)> on_click_;
  std::uint32_t icon_width_ = 0;
  std::uint32_t icon_height_ = 0;
  std::vector<std::uint8_t> icon_argb_;

  ObjectRef<GtkWidget> menu_;
  ObjectRef<GDBusConnection> connection_;
  guint object_registration_ = 0;
  std::unique_ptr<BusNameOwner> owner_;
  std::unique_ptr<BusNameWatch> watcher_watch_;
  ObjectRef<GObject> menu_server_;  // DbusmenuServer
  ObjectRef<GObject> menu_root_;    // DbusmenuMenuitem
  bool name_acquired_ = false;
  bool watcher_present_ = false;
};

}  // namespace tallowmere::shell::gtk
