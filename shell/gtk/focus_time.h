// The timestamp a focus request carries. Kept in a file of its own because
// the X11 header it needs defines macros (Status, None, Bool) that clash with
// the rest of the code.
#pragma once

#include <gtk/gtk.h>

namespace tallowmere::shell::gtk {

// The current event's time; with no event being handled (a hand-off from a
// second launch), the X server's current time, since window managers refuse
// to raise a window for a request stamped "now" (0).
guint32 focus_timestamp(GtkWidget* window);

// Before a hidden window maps: sets its user time to focus_timestamp, which
// the window manager compares with the focused window's to decide whether
// the newly mapped window takes the focus. Nothing off X11.
void stamp_user_time(GtkWidget* window);

// On X11, when the activation token is a startup id with a time (what a
// notification service gives for a click): brings the window forward with
// that time as its user time, and true. Nothing and false otherwise.
bool present_with_startup_time(GtkWidget* window, const char* activation_token);

}  // namespace tallowmere::shell::gtk
