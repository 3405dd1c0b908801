// Version quirks of the toolkit and the web engine, in one place. Each entry
// says why it exists and when it can go.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk::compat {

// GTK 3 has no gtk_window_is_fullscreen (added in GTK 4); the fullscreen state
// is read from the last window-state-event instead. Remove with a move to GTK 4.
inline bool window_is_fullscreen(GdkWindowState last_state) { return (last_state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }

// WebKitGTK's 4.1 API keeps cookies in memory unless a cookie file is named,
// even when the website data manager has a base data folder. Remove when the
// build moves to the 6.0 API, where WebKitNetworkSession persists them.
inline void persist_cookies(WebKitWebsiteDataManager* manager, const char* cookie_file) {
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

// gtk_menu_popup_at_pointer needs a triggering event to find the seat; a
// D-Bus ContextMenu call has none, so the current pointer of the default
// seat stands in. Needed for as long as the tray menu is a GtkMenu (GTK 3).
inline void popup_menu_at_pointer(GtkMenu* menu) {
  EventHandle event(gtk_get_current_event());
  if (!event) {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer != nullptr) {
      GdkWindow* root = gdk_get_default_root_window();
      gint x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      event.reset(gdk_event_new(GDK_BUTTON_PRESS));
      GdkEventButton& button = event.get()->button;
      button.window = GDK_WINDOW(g_object_ref(root));  // the event's own, released with it
      button.x = x;
      button.y = y;
      button.x_root = x;
      button.y_root = y;
      button.button = 3;
      button.time = GDK_CURRENT_TIME;
      gdk_event_set_device(event.get(), pointer);
    }
  }
  gtk_menu_popup_at_pointer(menu, event.get());
}

}  // namespace tallowmere::shell::gtk::compat
