/*
 * Converts between the state file's text and the map of records. Reading goes from the parsed
 * document through read_record, which brings both record forms into one field order and then
 * converts each value with a range-checked reader. The first error ends the parse, so a caller
 * gets either all records or none. Writing builds the text by hand, which fixes the key order and
 * layout.
 */
#include "services/window_state/window_record.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace tallowmere::window_state {

namespace {

using json = nlohmann::json;

// The order is a contract: indexes 0-1 are the sizes, 2-5 the signed positions and 6-9 the
// booleans. It also defines the array form, so reordering the keys would misread such records.
constexpr std::array<const char*, 10> kKeys = {"width",  "height",    "x",       "y",         "prev_x",
                                               "prev_y", "maximized", "visible", "decorated", "fullscreen"};

Result<std::uint32_t> read_u32(const json& value, const char* key) {
  // is_number_integer is true for unsigned values as well, so the unsigned case is tested first.
  // 4294967295 passes, while 4294967296, -1 and 800.0 all reach the error.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
  } else if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v >= 0 && v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
  }
  return fail(fmt::format("{}: expected an unsigned 32-bit integer", key));
}

Result<std::int32_t> read_i32(const json& value, const char* key) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    // 2147483647 is the largest value accepted here; negative numbers take the signed branch, down
    // to -2147483648.
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return static_cast<std::int32_t>(v);
  } else if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(v);
    }
  }
  return fail(fmt::format("{}: expected a signed 32-bit integer", key));
}

Result<bool> read_bool(const json& value, const char* key) {
  if (value.is_boolean()) return value.get<bool>();
  return fail(fmt::format("{}: expected a boolean", key));
}

// The ten values in table order, from either record form.
Result<WindowRecord> read_record(const json& value) {
  // Points into `value` without copying, so the pointers hold only while the caller's document
  // lives.
  std::array<const json*, 10> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto found = value.find(kKeys[i]);
      if (found == value.end()) return fail(fmt::format("missing field `{}`", kKeys[i]));
      fields[i] = &*found;
    }
  } else if (value.is_array()) {
    if (value.size() != kKeys.size()) return fail(fmt::format("a record array needs {} values", kKeys.size()));
    for (std::size_t i = 0; i < kKeys.size(); ++i) fields[i] = &value[i];
  } else {
    return fail("a record must be an object or an array");
  }
  WindowRecord r;
  std::array<std::uint32_t*, 2> sizes = {&r.width, &r.height};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto v = read_u32(*fields[i], kKeys[i]);
    if (!v) return fail(v.error());
    *sizes[i] = *v;
  }
  std::array<std::int32_t*, 4> ints = {&r.x, &r.y, &r.prev_x, &r.prev_y};
  for (std::size_t i = 0; i < ints.size(); ++i) {
    // Offset 2 skips the sizes: i = 0 reads x and i = 3 reads prev_y, at index 5.
    auto v = read_i32(*fields[2 + i], kKeys[2 + i]);
    if (!v) return fail(v.error());
    *ints[i] = *v;
  }
  std::array<bool*, 4> flags = {&r.maximized, &r.visible, &r.decorated, &r.fullscreen};
  for (std::size_t i = 0; i < flags.size(); ++i) {
    auto v = read_bool(*fields[6 + i], kKeys[6 + i]);
    if (!v) return fail(v.error());
    *flags[i] = *v;
  }
  return r;
}

}  // namespace

Result<WindowStateMap> parse_window_state(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which has to be tested before
  // any other use.
  json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return fail("not a JSON document");
  if (!document.is_object()) return fail("the top level must be an object");
  WindowStateMap records;
  for (auto it = document.begin(); it != document.end(); ++it) {
    auto record = read_record(it.value());
    // The label goes in front of the field's message, as in `main: width: expected an unsigned
    // 32-bit integer`.
    if (!record) return fail(fmt::format("{}: {}", it.key(), record.error().message));
    records[it.key()] = *record;
  }
  return records;
}

std::string format_window_state(const WindowStateMap& records) {
  if (records.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [label, r] : records) {
    // The separator precedes each record, so no comma follows the last one.
    out += first ? "\n" : ",\n";
    first = false;
    // Doubled braces print as single ones, and bools print as true or false, as JSON needs. The
    // label is dumped as a JSON string to quote and escape it; the replace handler substitutes
    // invalid UTF-8 where the default would throw.
    out += fmt::format(
        "  {}: {{\n"
        "    \"width\": {},\n"
        "    \"height\": {},\n"
        "    \"x\": {},\n"
        "    \"y\": {},\n"
        "    \"prev_x\": {},\n"
        "    \"prev_y\": {},\n"
        "    \"maximized\": {},\n"
        "    \"visible\": {},\n"
        "    \"decorated\": {},\n"
        "    \"fullscreen\": {}\n"
        "  }}",
        json(label).dump(-1, ' ', false, json::error_handler_t::replace), r.width, r.height, r.x, r.y, r.prev_x,
        r.prev_y, r.maximized, r.visible, r.decorated, r.fullscreen);
  }
  out += "\n}";
  return out;
}

}  // namespace tallowmere::window_state
