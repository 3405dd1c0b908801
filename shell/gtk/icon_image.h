// Icons as the desktop wants them: a GdkPixbuf for windows, ARGB32 in network
// byte order for a StatusNotifierItem's IconPixmap.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

#include "lib/result.h"
#include "shell/gtk/glib_holders.h"
#include "shell/types.h"

namespace tallowmere::shell::gtk {

// Fails when the pixel buffer does not hold width x height RGBA pixels.
Status check_icon(const Icon& icon);

// RGBA rows to ARGB32 words stored big-endian (A, R, G, B bytes per pixel).
std::vector<std::uint8_t> rgba_to_argb32_network(const Icon& icon);

Result<ObjectRef<GdkPixbuf>> make_pixbuf(const Icon& icon);

}  // namespace tallowmere::shell::gtk
