// The argument object a page sends with "notify". Either the request is refused
// with one of the option errors, or the four read options are exactly the string
// members of the same names in "options" (null and absent read as absent).
// fuzz-link: tm_services
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "services/notifications/notification_options.h"

using nlohmann::json;

namespace {

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

void check_member(const json& options, const char* key, const std::optional<std::string>& read) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) {
    TM_FUZZ_CHECK(!read.has_value());
  } else {
    TM_FUZZ_CHECK(found->is_string());
    TM_FUZZ_CHECK(read.has_value() && *read == found->get<std::string>());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto read = tallowmere::notifications::read_notify_arguments(input);
  if (!read.ok()) {
    const std::string& text = read.error().text();
    TM_FUZZ_CHECK(starts_with(text, "invalid arguments for notify: ") ||
                  starts_with(text, "invalid notification options: "));
    return 0;
  }
  json args = json::parse(input, nullptr, /*allow_exceptions=*/false);
  TM_FUZZ_CHECK(args.is_object());
  const json& options = args.at("options");
  TM_FUZZ_CHECK(options.is_object());
  check_member(options, "title", read->title);
  check_member(options, "body", read->body);
  check_member(options, "icon", read->icon);
  check_member(options, "sound", read->sound);
  return 0;
}
