/*
 * Checks that an icon's RGBA buffer matches its size and converts it to the two forms the desktop
 * takes, a pixbuf and ARGB bytes.
 */
#include "shell/gtk/icon_image.h"

#include <fmt/format.h>

namespace tallowmere::shell::gtk {

Status check_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0) return fail("the icon has no pixels");
  // Widened before multiplying: 65536 x 65536 x 4 would wrap to 0 in 32 bits and let an empty
  // buffer pass.
  const std::uint64_t expected = std::uint64_t{icon.width} * icon.height * 4;
  if (icon.rgba.size() != expected) {
    return fail(fmt::format("the icon holds {} bytes, a {}x{} RGBA image needs {}", icon.rgba.size(), icon.width,
                            icon.height, expected));
  }
  return {};
}

std::vector<std::uint8_t> rgba_to_argb32_network(const Icon& icon) {
  std::vector<std::uint8_t> out(icon.rgba.size());
  // The bound leaves out an incomplete last pixel: of 10 bytes, 8 are converted and the last 2
  // stay zero.
  for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    out[i] = icon.rgba[i + 3];      // A
    out[i + 1] = icon.rgba[i];      // R
    out[i + 2] = icon.rgba[i + 1];  // G
    out[i + 3] = icon.rgba[i + 2];  // B
  }
  return out;
}

Result<ObjectRef<GdkPixbuf>> make_pixbuf(const Icon& icon) {
  if (auto status = check_icon(icon); !status) return fail(status.error());
  // g_bytes_new copies the pixels, so the image does not depend on the icon's lifetime.
  BytesRef bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  // The image takes a reference of its own to the bytes.
  auto pixbuf = ObjectRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  if (!pixbuf) return fail("the icon could not be turned into an image");
  return pixbuf;
}

}  // namespace tallowmere::shell::gtk
