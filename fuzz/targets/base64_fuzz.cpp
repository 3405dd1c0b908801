// Base64 decoder and encoder. The decoder accepts only canonical text, so any
// accepted input must be exactly the encoding of what it decodes to; a refused
// input must get one of the four error texts. The raw input, taken as bytes,
// must also survive encode then decode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "lib/base64.h"

namespace {

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = tallowmere::base64::decode(text);
  if (decoded.ok()) {
    TM_FUZZ_CHECK(decoded->size() ==
                  size / 4 * 3 - (size >= 1 && text[size - 1] == '=') - (size >= 2 && text[size - 2] == '='));
    TM_FUZZ_CHECK(tallowmere::base64::encode(decoded->data(), decoded->size()) == text);
  } else {
    const std::string& message = decoded.error().text();
    TM_FUZZ_CHECK(starts_with(message, "Invalid symbol ") || starts_with(message, "Invalid input length: ") ||
                  starts_with(message, "Invalid last symbol ") || message == "Invalid padding");
  }

  std::string encoded = tallowmere::base64::encode(data, size);
  TM_FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  auto round = tallowmere::base64::decode(encoded);
  TM_FUZZ_CHECK(round.ok());
  TM_FUZZ_CHECK(*round == std::vector<std::uint8_t>(data, data + size));
  return 0;
}
