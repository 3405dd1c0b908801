// A window larger than its screen cannot be used: where the work area of the
// monitor a window opens on is smaller than the window's default or minimum
// size, both are capped to it. The configured sizes hold wherever they fit.
#pragma once

#include <cstdint>
#include <optional>

#include "lib/window_spec.h"
#include "shell/types.h"

namespace tallowmere::shell {

// Logical pixels.
struct WindowSizes {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool operator==(const WindowSizes&) const = default;
};

// The spec's default and minimum sizes fitted to a work area of this size
// (logical pixels); an empty work area (unknown) leaves them as they are.
WindowSizes fit_to_work_area(const WindowSpec& spec, std::uint32_t area_width, std::uint32_t area_height);

// Where the work area is too small for the window, the capped size is the
// window's own (its content); the desktop's frame round it still has to fit.
// Given the frame's rectangle and the content's size of a mapped window (the
// same pixels as the work area's), the frame's new top-left and the content
// size that make the whole frame lie in the work area; nothing when it does.
struct FrameFit {
  Position frame_origin;
  Size content;
  bool operator==(const FrameFit&) const = default;
};
std::optional<FrameFit> fit_frame(const Rect& frame, const Size& content, const Rect& area);

}  // namespace tallowmere::shell
