// The settings every web view of the program starts with: no developer
// extras, every window.open reaching the create signal, and the compositing
// the process's graphics decision chose (off where GL renders in software).
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

// New settings, to be handed to the web view as it is constructed, so that
// its first page already draws the chosen way.
ObjectRef<WebKitSettings> make_web_view_settings();

}  // namespace tallowmere::shell::gtk
