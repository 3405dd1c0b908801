/*
 * Maps the portal's number to an optional flag, with absent input, 0 and unknown numbers all
 * giving nothing.
 */
#include "platform/appearance.h"

namespace tallowmere::platform {

std::optional<bool> prefer_dark_from_color_scheme(std::optional<std::uint32_t> color_scheme) {
  if (!color_scheme) return std::nullopt;
  switch (*color_scheme) {
    case 1:
      return true;
    case 2:
      return false;
    default:
      return std::nullopt;
  }
}

}  // namespace tallowmere::platform
