// The desktop's light/dark preference as the freedesktop settings portal
// gives it (org.freedesktop.appearance color-scheme).
#pragma once

#include <cstdint>
#include <optional>

namespace tallowmere::platform {

// What the window asks of the toolkit: true for the dark variant, false for
// the light one, nothing to follow the toolkit's own theme. The portal's
// values: 1 prefer dark, 2 prefer light, 0 no preference; an unknown value or
// no portal at all means no preference.
std::optional<bool> prefer_dark_from_color_scheme(std::optional<std::uint32_t> color_scheme);

}  // namespace tallowmere::platform
