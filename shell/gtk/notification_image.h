// The picture of a notification as the notification service takes it: the
// "image-data" hint, raw pixels, decoded here from a PNG or JPEG file the
// program fetched. Only those two formats are decoded (the file's first bytes
// decide, never its name or a server's word), an image of more than
// kMaxSourcePixels is refused before its pixels are decoded, and the picture
// is scaled to at most kMaxSide pixels on its longer side.
#pragma once

#include <glib.h>

#include <cstdint>
#include <vector>

namespace tallowmere::shell::gtk {

inline constexpr int kMaxSide = 256;
inline constexpr long long kMaxSourcePixels = 4096LL * 4096LL;

// The "(iiibiiay)" value of the hint (floating), or nullptr when the bytes
// are not a PNG or JPEG image that decodes within the limits.
GVariant* image_data_hint(const std::vector<std::uint8_t>& file);

}  // namespace tallowmere::shell::gtk
