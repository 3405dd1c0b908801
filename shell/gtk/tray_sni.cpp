/*
 * Shows a tray icon by exporting an org.kde.StatusNotifierItem object on the session bus, with its
 * menu served by dbusmenu. create() prepares icon, menu and names and returns while the bus
 * connection is still being made; on_bus() then exports the object, claims the bus name and looks
 * out for the watcher. Registration needs both the acquired name and a present watcher, which may
 * come in either order. After that the desktop reads property() and calls on_method_call(). The
 * callbacks that act on the tray hold weak pointers, so late ones find nothing once it is gone.
 */
#include "shell/gtk/tray_sni.h"

#include <fmt/format.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>
#include <unistd.h>

#include <atomic>
#include <exception>

#include "lib/diag.h"
#include "shell/gtk/compat.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/icon_image.h"

namespace tallowmere::shell::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Serves as both the bus name and the interface name in the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Parsed once and kept for the life of the process, because the returned interface belongs to the
// node. A description that does not parse gives nullptr, which export_on_bus() turns into an
// error.
GDBusInterfaceInfo* item_interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node != nullptr ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

// Items of one process are numbered so that each has its own bus name and menu path.
int next_item_number() {
  static std::atomic<int> counter{0};
  return ++counter;
}

using WeakTray = std::weak_ptr<StatusNotifierTray>;
// Frees the weak pointer that each GDBus registration (object, owned name, name watch) carries as
// its user data, once GDBus has let go of it.
void free_weak_tray(gpointer data) { delete static_cast<WeakTray*>(data); }

// The element type is spelled out because an empty array has no child to infer it from.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Icon and menu errors go back to the caller. Bus errors come after the return and reach just the
// diagnostics, so success here does not mean that the icon is visible.
Result<std::shared_ptr<StatusNotifierTray>> StatusNotifierTray::create(const TrayOptions& options,
                                                                       const BackendOptions& backend_options,
                                                                       std::shared_ptr<const MenuBinding> binding,
                                                                       CheckMarkRegistry& marks,
                                                                       std::shared_ptr<UiLoop> loop) {
  std::shared_ptr<StatusNotifierTray> tray(new StatusNotifierTray());
  tray->id_ = options.id;
  tray->title_ = backend_options.product_name;
  tray->tooltip_ = options.tooltip;
  tray->menu_on_left_click_ = options.menu_on_left_click;
  tray->on_click_ = options.on_click;
  // Pixels and both sizes empty means no icon. A half-filled one, such as a width without pixels,
  // goes to check_icon instead of passing as none.
  if (!options.icon.rgba.empty() || options.icon.width != 0 || options.icon.height != 0) {
    if (auto status = check_icon(options.icon); !status)
      return fail(fmt::format("tray icon: {}", status.error().message));
    tray->icon_width_ = options.icon.width;
    tray->icon_height_ = options.icon.height;
    // Converted once here; property() later sends these bytes as they are.
    tray->icon_argb_ = rgba_to_argb32_network(options.icon);
  }
  auto menu = build_popup_menu(options.menu, binding, marks, loop);
  if (!menu) return fail(fmt::format("tray menu: {}", menu.error().message));
  tray->menu_ = std::move(*menu);

  // Taken after the checks above, so a failed create() uses up no number. In process 4120 the
  // first tray gets "/MenuBar" and "org.kde.StatusNotifierItem-4120-1", the second "/MenuBar2" and
  // "org.kde.StatusNotifierItem-4120-2".
  const int number = next_item_number();
  tray->menu_path_ = number == 1 ? std::string("/MenuBar") : fmt::format("/MenuBar{}", number);
  tray->bus_name_ = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), number);
  // The connection to the session bus is made asynchronously: a slow or
  // missing bus never holds up the window, which maps while it connects.
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes ownership of the weak pointer, so every return below frees it.
        std::unique_ptr<WeakTray> weak(static_cast<WeakTray*>(data));
        ErrorHolder error;
        auto connection = ObjectRef<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
        auto self = weak->lock();
        if (!self) return;
        if (!connection) {
          // No session bus: the item exists but nobody sees it.
          diag("tray: not shown: no session bus: {}", error_message(error));
          return;
        }
        self->on_bus(std::move(connection));
      },
      new WeakTray(tray));
  return tray;
}

// The object is exported before the name is requested and the watcher sought, so whoever hears of
// the item finds its properties in place. If the export fails, neither step happens and no
// registration is tried.
void StatusNotifierTray::on_bus(ObjectRef<GDBusConnection> connection) {
  connection_ = std::move(connection);
  if (auto status = export_on_bus(); !status) {
    // No room on the bus: the item exists but nobody sees it.
    diag("tray: not shown: {}", status.error().message);
    return;
  }
  // Own the name, then register with the watcher whenever one appears.
  owner_ = std::make_unique<BusNameOwner>(g_bus_own_name_on_connection(
      connection_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        if (auto self = static_cast<WeakTray*>(data)->lock()) {
          self->name_acquired_ = true;
          self->try_register_with_watcher();
        }
      },
      [](GDBusConnection*, const gchar* name, gpointer data) {
        if (auto self = static_cast<WeakTray*>(data)->lock()) self->name_acquired_ = false;
        diag("tray: bus name {} lost", to_string(name));
      },
      new WeakTray(weak_from_this()), free_weak_tray));
  watcher_watch_ = std::make_unique<BusNameWatch>(g_bus_watch_name_on_connection(
      connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        // The watch reports the current state first and every change after it. When the desktop's
        // watcher restarts, the flag goes false and then true again, and the item registers anew.
        if (auto self = static_cast<WeakTray*>(data)->lock()) {
          self->watcher_present_ = true;
          self->try_register_with_watcher();
        }
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        if (auto self = static_cast<WeakTray*>(data)->lock()) self->watcher_present_ = false;
      },
      new WeakTray(weak_from_this()), free_weak_tray));
}

Status StatusNotifierTray::export_on_bus() {
  ErrorHolder error;
  GDBusConnection* connection = connection_.get();

  GDBusInterfaceInfo* info = item_interface_info();
  if (info == nullptr) return fail("the item's interface description does not parse");
  // The null entry is the property setter: the interface declares its properties read-only.
  static const GDBusInterfaceVTable vtable = {
      &StatusNotifierTray::on_method_call, &StatusNotifierTray::on_get_property, nullptr, {}};
  object_registration_ = g_dbus_connection_register_object(connection, kItemPath, info, &vtable,
                                                           new WeakTray(weak_from_this()), free_weak_tray, error.out());
  // GDBus returns 0 for a failed registration; the destructor relies on the same value to know
  // that there is nothing to unregister.
  if (object_registration_ == 0) return fail(fmt::format("cannot export the item: {}", error_message(error)));

  // The menu, exported by dbusmenu from the same GTK menu a right click shows.
  menu_server_ = ObjectRef<GObject>::adopt(G_OBJECT(dbusmenu_server_new(menu_path_.c_str())));
  menu_root_ = ObjectRef<GObject>::adopt(G_OBJECT(dbusmenu_gtk_parse_menu_structure(menu_.get())));
  // Parsing may yield no root; the menu server then stays without items and the tray itself still
  // works.
  if (menu_root_) dbusmenu_server_set_root(DBUSMENU_SERVER(menu_server_.get()), DBUSMENU_MENUITEM(menu_root_.get()));
  return {};
}

// Watch and name go first, so the item is no longer announced when its object is unregistered. The
// exported menu is released before the GTK menu it was parsed from is destroyed.
StatusNotifierTray::~StatusNotifierTray() {
  watcher_watch_.reset();
  owner_.reset();
  if (connection_ && object_registration_ != 0)
    g_dbus_connection_unregister_object(connection_.get(), object_registration_);
  menu_root_.reset();
  menu_server_.reset();
  if (menu_) gtk_widget_destroy(menu_.get());
}

// Called from both the name and the watcher callback; the one that comes second gets past the
// check. If the name is acquired while no watcher runs, this returns, and the watcher's later
// appearance sends the call. The reply handler gets no tray pointer, so it may run after the tray
// is gone.
void StatusNotifierTray::try_register_with_watcher() {
  if (!name_acquired_ || !watcher_present_ || !connection_) return;
  g_dbus_connection_call(
      connection_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        ErrorHolder error;
        VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        if (!reply) diag("tray: the watcher refused the item: {}", error_message(error));
      },
      nullptr);
}

// The bus call carries neither press nor release, so one finished click is reported, with the
// button up.
void StatusNotifierTray::click(MouseButton button) {
  if (!on_click_) return;
  guarded("tray click hook", [&] { on_click_(TrayClick{ClickKind::Click, button, ButtonState::Up}); });
}

void StatusNotifierTray::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                        GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto self = static_cast<WeakTray*>(data)->lock();
  // Answer first: the hooks may run for a while (or open a dialog).
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Checked after the reply, so that a caller is not left waiting when the tray is gone. Otherwise
  // self keeps the tray alive until this method returns, even if a hook drops the last outside
  // reference.
  if (!self) return;
  const std::string name = method;
  if (name == "Activate") {
    // Opening the menu does not replace the click: the hook hears of it in both cases.
    if (self->menu_on_left_click_) {
      compat::popup_menu_at_pointer(self->menu());
    }
    self->click(MouseButton::Left);
  } else if (name == "SecondaryActivate") {
    self->click(MouseButton::Middle);
  } else if (name == "ContextMenu") {
    compat::popup_menu_at_pointer(self->menu());
  }
  // Scroll: ignored.
}

// GDBus expects an error to be set whenever nullptr is returned, so both failing paths set one.
GVariant* StatusNotifierTray::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                              GError** error, gpointer data) {
  auto self = static_cast<WeakTray*>(data)->lock();
  if (!self) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the item is gone");
    return nullptr;
  }
  GVariant* value = self->property(name);
  if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

// Returns a new floating value that GDBus takes over, or nullptr for an unknown name.
GVariant* StatusNotifierTray::property(const char* name) {
  const std::string property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(id_.c_str());
  if (property == "Title") return g_variant_new_string(title_.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
      property == "AttentionIconName" || property == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
  if (property == "IconPixmap") {
    if (icon_argb_.empty()) return empty_pixmaps();
    // GLib copies the bytes, so the reply does not depend on icon_argb_ afterwards. A 22 by 22
    // icon at four bytes a pixel becomes a single entry of 22, 22 and 1936 bytes.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_argb_.data(), icon_argb_.size(), 1);
    GVariant* pixmap =
        g_variant_new("(ii@ay)", static_cast<gint32>(icon_width_), static_cast<gint32>(icon_height_), bytes);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
  }
  if (property == "ToolTip") {
    // The fields are icon name, icon pixmaps, title and description; the tooltip text travels as
    // the title.
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip_.c_str(), "");
  }
  // With TRUE a desktop may open the menu by itself instead of sending Activate, and the left
  // click would not reach the hook.
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(menu_path_.c_str());
  return nullptr;
}

}  // namespace tallowmere::shell::gtk
