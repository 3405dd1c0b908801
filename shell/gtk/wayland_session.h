// What differs when GTK runs on a Wayland compositor. Kept apart because the
// Wayland header is needed only here.
#pragma once

#include <gtk/gtk.h>

namespace tallowmere::shell::gtk {

// True when the display is a Wayland connection (GTK chose its Wayland
// backend). A Wayland client can neither read nor set its window's position.
bool is_wayland_display(GdkDisplay* display);

// Makes the window's next presentation use the activation token a launcher
// handed to the program (XDG activation): the compositor gives the focus only
// to a request carrying a token it issued. Does nothing on other displays.
void use_activation_token(GdkDisplay* display, const char* token);

}  // namespace tallowmere::shell::gtk
