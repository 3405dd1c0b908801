/*
 * Turns the bytes of an image file held in memory into the raw-pixel value of a notification hint.
 * The leading bytes pick the decoder, a size callback refuses or shrinks the picture while the
 * loader runs, and the finished pixbuf is checked again before its pixels are packed. A failure at
 * any step gives nullptr.
 */
#include "shell/gtk/notification_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

namespace {

const char* format_of(const std::vector<std::uint8_t>& file) {
  static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const std::uint8_t jpeg[] = {0xff, 0xd8, 0xff};
  if (file.size() >= sizeof png && std::memcmp(file.data(), png, sizeof png) == 0) return "png";
  if (file.size() >= sizeof jpeg && std::memcmp(file.data(), jpeg, sizeof jpeg) == 0) return "jpeg";
  return nullptr;
}

// Called once the loader knows the image's size, before any pixel is decoded:
// a size of 0 x 0 ends the load, a smaller one scales it as it decodes.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer) {
  if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxSourcePixels) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  const int longer = std::max(width, height);
  if (longer <= kMaxSide) return;
  // The longer side becomes kMaxSide and the other keeps the proportion: 4000 x 3000 gives 256 x
  // 192. The product needs long long: a strip of 16777216 x 1 passes the pixel limit, yet times
  // 256 it exceeds an int. A 2000 x 3 strip would get height 0 without the floor of 1.
  const int w = std::max(1, static_cast<int>(static_cast<long long>(width) * kMaxSide / longer));
  const int h = std::max(1, static_cast<int>(static_cast<long long>(height) * kMaxSide / longer));
  gdk_pixbuf_loader_set_size(loader, w, h);
}

}  // namespace

GVariant* image_data_hint(const std::vector<std::uint8_t>& file) {
  const char* format = format_of(file);
  if (format == nullptr) return nullptr;
  ErrorHolder error;
  auto loader = ObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(format, error.out()));
  if (!loader) return nullptr;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), nullptr);
  const bool written = gdk_pixbuf_loader_write(loader.get(), file.data(), file.size(), error.out()) != FALSE;
  // The loader is closed even after a failed write. The error is asked for only if the write left
  // none, since a GError that is already set must not be overwritten.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr) != FALSE;
  if (!written || !closed) return nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's own
  if (decoded == nullptr) return nullptr;
  const int width = gdk_pixbuf_get_width(decoded), height = gdk_pixbuf_get_height(decoded);
  if (width <= 0 || height <= 0 || std::max(width, height) > kMaxSide) return nullptr;
  if (gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(decoded) != 8) {
    return nullptr;
  }
  const int channels = gdk_pixbuf_get_n_channels(decoded);
  const int rowstride = gdk_pixbuf_get_rowstride(decoded);
  const bool alpha = gdk_pixbuf_get_has_alpha(decoded) != FALSE;
  if (channels != (alpha ? 4 : 3)) return nullptr;
  // The last row of a pixbuf may be shorter than the rowstride.
  const gsize size = static_cast<gsize>(rowstride) * (height - 1) + static_cast<gsize>(width) * channels;
  // With width 10, 3 channels, rowstride 32 and height 2 the size is 32 + 30 = 62 bytes, not 64.
  // The array copies them, so the value outlives the loader that owns the pixbuf.
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(decoded), size, 1);
  return g_variant_new("(iiibii@ay)", width, height, rowstride, alpha, 8, channels, pixels);
}

}  // namespace tallowmere::shell::gtk
