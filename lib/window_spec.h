// What a window is to be when it opens: its label, title, sizes and
// behaviour flags, in the one form that the configuration states and the
// shell carries out alike (each adds only what is its own).
#pragma once

#include <cstdint>
#include <string>

namespace tallowmere {

struct WindowSpec {
  std::string label;
  std::string title;
  std::uint32_t width = 800;  // logical pixels
  std::uint32_t height = 600;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool center = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;

  bool operator==(const WindowSpec&) const = default;
};

}  // namespace tallowmere
