// The window-state record of one window and the file text that holds the
// records of every window, keyed by window label.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tallowmere::window_state {

// Which parts of a window's state are recorded and restored.
enum StateFlag : std::uint32_t {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
  kStateVisible = 8,
  kStateDecorations = 16,
  kStateFullscreen = 32,
};

// Sizes and positions in physical pixels.
struct WindowRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowRecord&) const = default;
};

using WindowStateMap = std::map<std::string, WindowRecord, std::less<>>;

// Reads the file text: one JSON object of label -> record. A record is an
// object with all ten keys (others ignored) or an array of the ten values in
// order. Any deviation (not JSON, a missing key, a value of the wrong type or
// out of range for its field) is an error.
Result<WindowStateMap> parse_window_state(std::string_view text);

// The file text: two-space indentation, the ten keys in order, no trailing newline.
std::string format_window_state(const WindowStateMap& records);

}  // namespace tallowmere::window_state
