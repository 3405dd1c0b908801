// Single-instance hand-off messages, as received from the socket. A decoded
// message re-encodes to the same bytes when the sender's fields permit it; a
// message that is not valid UTF-8 is refused; encoding any working directory
// and arguments (taken from the input) decodes back to what the encoder
// promises: the directory when it is valid UTF-8 (else empty) and each
// argument made lossless UTF-8.
// fuzz-link: tm_services
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "services/single_instance/handoff_message.h"

namespace si = tallowmere::single_instance;

namespace {

bool has_zero_pair(std::string_view s) { return s.find(std::string_view("\0\0", 2)) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  auto decoded = si::decode_handoff(input);
  TM_FUZZ_CHECK(decoded.has_value() == si::is_valid_utf8(input));
  if (decoded) {
    TM_FUZZ_CHECK(!decoded->arguments.empty());
    for (const auto& arg : decoded->arguments) {
      TM_FUZZ_CHECK(arg.find('\0') == std::string::npos);
      TM_FUZZ_CHECK(si::is_valid_utf8(arg));
    }
    TM_FUZZ_CHECK(!has_zero_pair(decoded->working_directory));
    if (has_zero_pair(input)) {
      // Everything after the first pair is kept, so the message re-encodes exactly.
      TM_FUZZ_CHECK(si::encode_handoff(decoded->working_directory, decoded->arguments) == input);
    }
  }

  TM_FUZZ_CHECK(si::is_valid_utf8(si::to_utf8_lossy(input)));
  if (si::is_valid_utf8(input)) TM_FUZZ_CHECK(si::to_utf8_lossy(input) == input);

  // Input as the sender's side: the directory up to the first zero byte, then
  // arguments split at each 0x01 byte (a zero byte cannot occur in an argument).
  std::string_view rest = input;
  std::string_view directory = rest.substr(0, rest.find('\0'));
  rest.remove_prefix(directory.size() < rest.size() ? directory.size() + 1 : rest.size());
  std::vector<std::string> arguments;
  for (;;) {
    auto cut = rest.find_first_of(std::string_view("\x01\0", 2));
    arguments.emplace_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  std::string message = si::encode_handoff(directory, arguments);
  auto back = si::decode_handoff(message);
  TM_FUZZ_CHECK(back.has_value());
  if (si::is_valid_utf8(directory) && !has_zero_pair(directory)) {
    TM_FUZZ_CHECK(back->working_directory == directory);
  }
  TM_FUZZ_CHECK(back->arguments.size() == arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    TM_FUZZ_CHECK(back->arguments[i] == si::to_utf8_lossy(arguments[i]));
  }
  return 0;
}
