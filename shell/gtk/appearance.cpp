/*
 * Carries the desktop's colour scheme into GTK's prefer-dark setting through a chain of
 * asynchronous steps. The constructor asks for the session bus; on_bus subscribes to changes and
 * starts the first read, and finish_read or on_setting_changed passes the value to apply. The
 * callbacks receive the object as a raw pointer, so the destructor cancels what is pending, and a
 * callback must look at the result's error before it touches the object.
 */
#include "shell/gtk/appearance.h"

#include <gtk/gtk.h>

#include <cstring>

#include "lib/diag.h"
#include "shell/desktop_preferences.h"

namespace tallowmere::shell::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal wraps values in one or (the older Read) two variants.
std::optional<std::uint32_t> color_scheme_of(GVariant* value) {
  if (value == nullptr) return std::nullopt;
  // The caller keeps its own reference to value, so a further one is taken here for inner to hold
  // while the loop replaces it layer by layer.
  VariantRef inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) inner.reset(g_variant_get_variant(inner.get()));
  // A value of another type counts as no preference, because g_variant_get_uint32 may be called
  // only on a uint32.
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner.get());
}

}  // namespace

SystemAppearance::SystemAppearance() : cancellable_(ObjectRef<GCancellable>::adopt(g_cancellable_new())) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    // A gboolean has the size of an int, and g_object_get writes that many bytes, so a C++ bool
    // must not be passed in its place.
    gboolean prefer_dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    // Remembered before anything is applied: apply overwrites this same GTK property, and the
    // theme's own choice could not be read back later.
    initial_prefer_dark_ = prefer_dark != FALSE;
  }
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, this);
}

SystemAppearance::~SystemAppearance() {
  // Cancelling does not take the callbacks back: they still run later, with a cancelled error, and
  // must then leave the freed object alone.
  g_cancellable_cancel(cancellable_.get());
  // The subscription holds a raw pointer to this object. Its id stays 0 when the bus was never
  // reached, and then there is nothing to remove.
  if (subscription_ != 0 && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void SystemAppearance::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  ErrorHolder error;
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (bus == nullptr) return;  // cancelled (data may be gone) or no bus: the GTK theme stays
  auto* self = static_cast<SystemAppearance*>(data);
  self->bus_ = ObjectRef<GDBusConnection>::adopt(bus);
  // Subscribed before the first read, so that no change falls in between.
  self->subscription_ =
      g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                         kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, self, nullptr);
  // ReadOne is tried first; on_read permits the fallback to Read, while on_read_legacy does not,
  // so there are at most two reads.
  self->read("ReadOne", on_read);
}

// Needs bus_, so it may be called only after on_bus has stored it. The reply type "(v)" is
// demanded here, which turns a reply of another shape into an error and lets finish_read unpack it
// without a check. The timeout is 5000 milliseconds.
void SystemAppearance::read(const char* method, GAsyncReadyCallback done) {
  // No auto-start: a desktop without the portal answers at once.
  g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kSettingsInterface, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancellable_.get(), done, this);
}

void SystemAppearance::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  finish_read(source, result, data, true);
}

void SystemAppearance::on_read_legacy(GObject* source, GAsyncResult* result, gpointer data) {
  finish_read(source, result, data, false);
}

void SystemAppearance::finish_read(GObject* source, GAsyncResult* result, gpointer data, bool fall_back) {
  ErrorHolder error;
  VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (!reply) {
    // Cancelled: the object is gone, touch nothing.
    diag("no appearance setting from the portal: {}", error_message(error));
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    // Portals before version 2 have only Read.
    if (fall_back) static_cast<SystemAppearance*>(data)->read("Read", on_read_legacy);
    return;
  }
  auto* self = static_cast<SystemAppearance*>(data);
  VariantRef value;
  g_variant_get(reply.get(), "(v)", value.out());
  // A change signal can overtake the reply to the read; the value in the reply may then be the
  // older one and is dropped.
  if (!self->changed_seen_) self->apply(color_scheme_of(value.get()));
}

void SystemAppearance::on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                          GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  VariantRef value;
  // With &s the two strings point into parameters and are not to be freed; the v is a new
  // reference that value holds.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, value.out());
  auto* self = static_cast<SystemAppearance*>(data);
  if (std::strcmp(name_space, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
    self->changed_seen_ = true;
    self->apply(color_scheme_of(value.get()));
  }
}

void SystemAppearance::apply(std::optional<std::uint32_t> color_scheme) {
  // There are no default settings when GTK has no display.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // When no preference can be derived, the setting returns to the value found at start, not to the
  // last one applied: after dark, a change to no preference restores the theme's choice.
  const bool prefer_dark = prefer_dark_from_color_scheme(color_scheme).value_or(initial_prefer_dark_);
  diag("appearance: color-scheme {} -> {}", color_scheme ? std::to_string(*color_scheme) : "none",
       prefer_dark ? "dark" : "light");
  g_object_set(settings, "gtk-application-prefer-dark-theme", prefer_dark ? TRUE : FALSE, nullptr);
}

}  // namespace tallowmere::shell::gtk
