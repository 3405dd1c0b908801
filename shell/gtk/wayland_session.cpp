#include "shell/gtk/wayland_session.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace tallowmere::shell::gtk {

bool is_wayland_display(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

void use_activation_token(GdkDisplay* display, const char* token) {
#ifdef GDK_WINDOWING_WAYLAND
  // GDK hands the token to xdg_activation_v1.activate at the next focus
  // request of a window (gtk_window_present*), once.
  if (is_wayland_display(display) && token != nullptr && *token != '\0') {
    gdk_wayland_display_set_startup_notification_id(display, token);
  }
#else
  (void)display;
  (void)token;
#endif
}

}  // namespace tallowmere::shell::gtk
