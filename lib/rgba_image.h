// An image as rows of 8-bit RGBA pixels, top row first: the form in which
// icons are compiled in and handed to the shell.
#pragma once

#include <cstdint>
#include <vector>

namespace tallowmere {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace tallowmere
