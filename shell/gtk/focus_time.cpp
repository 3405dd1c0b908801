/*
 * Finds the X11 time for a focus request, from the current event, the server or a startup id, and
 * sets it as the window's user time. A widget has a GdkWindow only once realized; before that,
 * nothing is set.
 */
#include "shell/gtk/focus_time.h"

#include "shell/startup_id.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tallowmere::shell::gtk {

guint32 focus_timestamp(GtkWidget* window) {
  guint32 timestamp = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  // Asking the server is a round trip, so it is done only when no event gave a time.
  if (timestamp == GDK_CURRENT_TIME && gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    timestamp = gdk_x11_get_server_time(gdk_window);
  }
#endif
  return timestamp;
}

void stamp_user_time(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return;
  const guint32 timestamp = focus_timestamp(window);
  // A user time of 0 would ask the window manager not to focus the window when it maps.
  if (timestamp != GDK_CURRENT_TIME) gdk_x11_window_set_user_time(gdk_window, timestamp);
#endif
}

bool present_with_startup_time(GtkWidget* window, const char* activation_token) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window) || activation_token == nullptr) return false;
  auto time = startup_id_time(activation_token);
  if (!time) return false;
  gdk_x11_window_set_user_time(gdk_window, *time);
  gtk_window_present_with_time(GTK_WINDOW(window), *time);
  return true;
#else
  (void)window;
  (void)activation_token;
  return false;
#endif
}

}  // namespace tallowmere::shell::gtk
