/*
 * Computes sizes and positions that keep a window inside the work area of its monitor.
 * fit_to_work_area caps the configured sizes from numbers alone, while fit_frame corrects a window
 * whose frame and content have been measured. Both are pure functions and change nothing for an
 * area with a zero side.
 */
#include "shell/window_fit.h"

#include <algorithm>

namespace tallowmere::shell {

namespace {

std::uint32_t capped(std::uint32_t size, std::uint32_t area) { return area == 0 ? size : std::min(size, area); }

}  // namespace

WindowSizes fit_to_work_area(const WindowSpec& spec, std::uint32_t area_width, std::uint32_t area_height) {
  if (area_width == 0 || area_height == 0) return {spec.width, spec.height, spec.min_width, spec.min_height};
  return {capped(spec.width, area_width), capped(spec.height, area_height), capped(spec.min_width, area_width),
          capped(spec.min_height, area_height)};
}

std::optional<FrameFit> fit_frame(const Rect& frame, const Size& content, const Rect& area) {
  if (area.size.width == 0 || area.size.height == 0) return std::nullopt;
  // Signed 64-bit values, so that adding an unsigned size to an origin, which may be negative,
  // cannot wrap.
  const std::int64_t left = frame.origin.x, top = frame.origin.y;
  const std::int64_t area_left = area.origin.x, area_top = area.origin.y;
  const std::int64_t area_right = area_left + area.size.width, area_bottom = area_top + area.size.height;
  if (left >= area_left && top >= area_top && left + frame.size.width <= area_right &&
      top + frame.size.height <= area_bottom) {
    return std::nullopt;
  }
  // What the frame adds round the content.
  const std::int64_t extra_w = std::max<std::int64_t>(0, std::int64_t{frame.size.width} - content.width);
  const std::int64_t extra_h = std::max<std::int64_t>(0, std::int64_t{frame.size.height} - content.height);
  // With an area 1000 wide, a frame of 1100 and content of 1080, extra_w is 20 and the content
  // becomes 980. Content that already fits keeps its size and only the position changes.
  const std::int64_t width = std::clamp<std::int64_t>(area.size.width - extra_w, 1, content.width);
  const std::int64_t height = std::clamp<std::int64_t>(area.size.height - extra_h, 1, content.height);
  // The inner max keeps the upper bound from falling below area_left, as std::clamp requires, when
  // extra_w leaves no room for content. The frame's left edge then stays in the area and its right
  // edge overhangs.
  const std::int64_t x = std::clamp<std::int64_t>(left, area_left, std::max(area_left, area_right - width - extra_w));
  const std::int64_t y = std::clamp<std::int64_t>(top, area_top, std::max(area_top, area_bottom - height - extra_h));
  return FrameFit{Position{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)},
                  Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}};
}

}  // namespace tallowmere::shell
