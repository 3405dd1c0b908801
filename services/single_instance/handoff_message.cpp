/*
 * Encodes a launch as one byte message and decodes it again, and derives the socket path from an
 * identifier. Encoding repairs or empties invalid text, because decoding refuses a message that is
 * not UTF-8 as a whole. The UTF-8 checks and repairs go through ICU.
 */
#include "services/single_instance/handoff_message.h"

#include <unicode/ustring.h>

namespace tallowmere::single_instance {

std::string socket_path_for(std::string_view identifier) {
  std::string name(identifier);
  // For example, "org.demo-app" gives "/tmp/org_demo_app_si.sock".
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return "/tmp/" + name + "_si.sock";
}

bool is_valid_utf8(std::string_view bytes) {
  if (bytes.empty()) return true;
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  // Pre-flighting with no substitute character fails on the first invalid
  // sequence (surrogates and overlong forms included).
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), U_SENTINEL, nullptr,
                       &error);
  // There is no output buffer, so valid text ends in the overflow error, which counts as success
  // here.
  return error == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(error);
}

std::string to_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  const auto size = static_cast<int32_t>(bytes.size());
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), size, 0xFFFD, nullptr, &error);
  std::u16string utf16(static_cast<std::size_t>(length), u'\0');
  // ICU functions return at once when handed a failure code, so the overflow left by the measuring
  // call must be cleared before the filling call.
  error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), length, &length, bytes.data(), size, 0xFFFD, nullptr, &error);
  if (U_FAILURE(error)) return {};
  int32_t out_length = 0;
  error = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &out_length, utf16.data(), length, &error);
  std::string out(static_cast<std::size_t>(out_length), '\0');
  error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), out_length, &out_length, utf16.data(), length, &error);
  if (U_FAILURE(error)) return {};
  return out;
}

std::string encode_handoff(std::string_view working_directory, const std::vector<std::string>& arguments) {
  std::string message = is_valid_utf8(working_directory) ? std::string(working_directory) : std::string();
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // An empty list adds nothing after the two zero bytes, and decodes as one empty argument.
    if (i > 0) message.push_back('\0');
    message += to_utf8_lossy(arguments[i]);
  }
  return message;
}

std::optional<Handoff> decode_handoff(std::string_view message) {
  if (!is_valid_utf8(message)) return std::nullopt;
  Handoff handoff;
  // The length is given because a bare literal would end at its first zero and match everywhere.
  const auto separator = message.find(std::string_view("\0\0", 2));
  if (separator == std::string_view::npos) {
    handoff.arguments = {""};
    return handoff;
  }
  handoff.working_directory = std::string(message.substr(0, separator));
  std::string_view rest = message.substr(separator + 2);
  for (;;) {
    const auto zero = rest.find('\0');
    // At the last argument `zero` is npos and substr() takes all that remains. After the
    // separator, "app", zero, zero, "x" gives "app", "" and "x": later pairs do not cut again.
    handoff.arguments.emplace_back(rest.substr(0, zero));
    if (zero == std::string_view::npos) break;
    rest.remove_prefix(zero + 1);
  }
  return handoff;
}

}  // namespace tallowmere::single_instance
