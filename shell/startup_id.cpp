/*
 * Reads the decimal timestamp at the end of a startup id, refusing anything but digits after the
 * mark.
 */
#include "shell/startup_id.h"

namespace tallowmere::shell {

std::optional<std::uint32_t> startup_id_time(std::string_view id) {
  const auto mark = id.rfind("_TIME");
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view digits = id.substr(mark + 5);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked at each digit, so the 64-bit value can't wrap: 4294967296 is refused at its last
    // digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace tallowmere::shell
