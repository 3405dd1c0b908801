// RFC 3339 parser. Every accepted date-time must hold values within their
// ranges and format to a text that parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lib/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tallowmere::rfc3339::parse(text);
  if (!parsed.ok()) {
    TM_FUZZ_CHECK(!parsed.error().text().empty());
    return 0;
  }
  const auto& dt = *parsed;
  TM_FUZZ_CHECK(dt.year >= 0 && dt.year <= 9999);
  TM_FUZZ_CHECK(dt.month >= 1 && dt.month <= 12);
  TM_FUZZ_CHECK(dt.day >= 1 && dt.day <= 31);
  TM_FUZZ_CHECK(dt.hour >= 0 && dt.hour <= 23);
  TM_FUZZ_CHECK(dt.minute >= 0 && dt.minute <= 59);
  TM_FUZZ_CHECK(dt.second >= 0 && dt.second <= 60);
  TM_FUZZ_CHECK(dt.nanosecond < 1000000000u);
  TM_FUZZ_CHECK(dt.offset_minutes > -24 * 60 && dt.offset_minutes < 24 * 60);

  auto text_again = tallowmere::rfc3339::format(dt);
  auto again = tallowmere::rfc3339::parse(text_again);
  TM_FUZZ_CHECK(again.ok());
  TM_FUZZ_CHECK(*again == dt);
  TM_FUZZ_CHECK(tallowmere::rfc3339::format(*again) == text_again);
  return 0;
}
