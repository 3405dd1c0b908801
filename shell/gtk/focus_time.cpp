#include "shell/gtk/focus_time.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tallowmere::shell::gtk {

guint32 focus_timestamp(GtkWidget* window) {
  guint32 timestamp = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(window);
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
  if (timestamp != GDK_CURRENT_TIME) gdk_x11_window_set_user_time(gdk_window, timestamp);
#endif
}

}  // namespace tallowmere::shell::gtk
