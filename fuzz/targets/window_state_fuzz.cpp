// The window-state file. An accepted file formats to a text that parses back to
// the same records, and formatting is a fixed point from then on; a refused file
// carries a reason.
// fuzz-link: tm_services
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "services/window_state/window_record.h"

using tallowmere::window_state::format_window_state;
using tallowmere::window_state::parse_window_state;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_window_state(input);
  if (!parsed.ok()) {
    TM_FUZZ_CHECK(!parsed.error().text().empty());
    return 0;
  }
  std::string text = format_window_state(*parsed);
  auto again = parse_window_state(text);
  TM_FUZZ_CHECK(again.ok());
  TM_FUZZ_CHECK(*again == *parsed);
  TM_FUZZ_CHECK(format_window_state(*again) == text);
  return 0;
}
