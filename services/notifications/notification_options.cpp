/*
 * Turns the JSON arguments of the "notify" and "close" commands into checked values, or into one
 * error text. Both readers work from the outside in (document, object, wanted key, its fields) and
 * return at the first failure. The notification options are checked against a table of types
 * before any text is copied out, so the copying step can rely on the types. Each reader parses the
 * text for itself, and nothing is kept between calls.
 */
#include "services/notifications/notification_options.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace tallowmere::notifications {

namespace {

using nlohmann::json;

// Int32 demands a range as well as a type, and StringArray looks at the elements; Array and Object
// check only the outer kind, whatever is inside.
enum class Expect { String, Boolean, Int32, StringArray, Array, Object };

struct Key {
  std::string_view name;
  Expect type;
};

// Every key the options know, with the type its value must have.
constexpr Key kKeys[] = {
    {"id", Expect::Int32},           {"channelId", Expect::String},
    {"title", Expect::String},       {"body", Expect::String},
    {"schedule", Expect::String},    {"largeBody", Expect::String},
    {"summary", Expect::String},     {"actionTypeId", Expect::String},
    {"group", Expect::String},       {"groupSummary", Expect::Boolean},
    {"sound", Expect::String},       {"inboxLines", Expect::StringArray},
    {"icon", Expect::String},        {"largeIcon", Expect::String},
    {"iconColor", Expect::String},   {"attachments", Expect::Array},
    {"extra", Expect::Object},       {"ongoing", Expect::Boolean},
    {"autoCancel", Expect::Boolean}, {"silent", Expect::Boolean},
};

std::string_view expected_text(Expect type) {
  switch (type) {
    case Expect::String:
      return "a string";
    case Expect::Boolean:
      return "a boolean";
    case Expect::Int32:
      return "a 32-bit integer";
    case Expect::StringArray:
      return "an array of strings";
    case Expect::Array:
      return "an array";
    case Expect::Object:
      return "an object";
  }
  return "a value";
}

// How a JSON value is named in an error: "string \"x\"", "integer `5`", "object".
std::string describe(const json& value) {
  // dump() adds quotes and escapes to a string, so a text with quotes or line breaks stays on one
  // line in the message. It would throw on invalid UTF-8, but the parser has already refused such
  // input.
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float:
      return fmt::format("number `{}`", value.dump());
    case json::value_t::string:
      return fmt::format("string {}", value.dump());
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

bool has_type(const json& value, Expect type) {
  switch (type) {
    case Expect::String:
      return value.is_string();
    case Expect::Boolean:
      return value.is_boolean();
    case Expect::Int32:
      // The parser stores a non-negative integer as unsigned, and is_number_integer() is true for
      // that kind too, so this test must come first. Read as int64_t, 18446744073709551615 would
      // become -1 and pass the range check below.
      if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
      // Parsed values that get this far are negative: -2147483648 still fits, -2147483649 does
      // not.
      if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
      }
      // A number written with a fraction ends here even when it is whole: 5.0 is refused.
      return false;
    case Expect::StringArray:
      if (!value.is_array()) return false;
      for (const auto& item : value) {
        if (!item.is_string()) return false;
      }
      // An empty array passes, since no element contradicts the type.
      return true;
    case Expect::Array:
      return value.is_array();
    case Expect::Object:
      return value.is_object();
  }
  return false;
}

// Expects a value that has_type() refused. For an array of strings it names the first element at
// fault, so ["a", 5] for `inboxLines` reports "integer `5`, expected a string" rather than blaming
// the whole array.
std::string type_error(std::string_view key, const json& value, Expect type) {
  if (type == Expect::StringArray && value.is_array()) {
    for (const auto& item : value) {
      if (!item.is_string()) {
        return fmt::format("invalid notification options: `{}`: invalid type: {}, expected a string", key,
                           describe(item));
      }
    }
  }
  return fmt::format("invalid notification options: `{}`: invalid type: {}, expected {}", key, describe(value),
                     expected_text(type));
}

// The key must have passed the table check as a string, because get() throws on any other type.
// Absent and null both give nullopt, while "" stays a present, empty text.
std::optional<std::string> text_of(const json& options, const char* key) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

bool is_document_name(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    // The ranges are spelled out so that the result does not depend on the locale; bytes of
    // non-ASCII characters fall outside them and are refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<NotificationOptions> read_notify_arguments(std::string_view args_json) {
  json args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value, so this has to be tested
  // before the value is used.
  if (args.is_discarded()) return fail("invalid arguments for notify: not a JSON document");
  if (!args.is_object())
    return fail(fmt::format("invalid arguments for notify: invalid type: {}, expected an object", describe(args)));
  auto found = args.find("options");
  if (found == args.end() || found->is_null()) return fail("invalid arguments for notify: missing `options`");
  const json& options = *found;
  if (!options.is_object()) {
    return fail(fmt::format("invalid notification options: invalid type: {}, expected an object", describe(options)));
  }
  // The loop follows the table, not the page's object. Unknown keys are therefore not looked at,
  // and with several wrong values the first in table order is reported: {"sound": 1, "title": 2}
  // names `title`.
  for (const auto& key : kKeys) {
    auto value = options.find(std::string(key.name));
    if (value == options.end() || value->is_null()) continue;
    if (!has_type(*value, key.type)) return fail(type_error(key.name, *value, key.type));
  }
  NotificationOptions read;
  read.title = text_of(options, "title");
  read.body = text_of(options, "body");
  read.icon = text_of(options, "icon");
  read.sound = text_of(options, "sound");
  return read;
}

Result<std::optional<PageNotification>> read_page_notification(std::string_view args_json, std::string_view command) {
  json args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return fail(fmt::format("invalid arguments for {}: not a JSON document", command));
  if (!args.is_object()) {
    return fail(fmt::format("invalid arguments for {}: invalid type: {}, expected an object", command, describe(args)));
  }
  auto found = args.find("notification");
  // Success with an empty optional means the page gave no name, which callers must tell apart from
  // failure. A name that is present but malformed fails the whole command.
  if (found == args.end() || found->is_null()) return std::optional<PageNotification>{};
  const json& page = *found;
  auto error = [&](std::string_view what) {
    return fail(fmt::format("invalid arguments for {}: `notification`: {}", command, what));
  };
  if (!page.is_object()) return error(fmt::format("invalid type: {}, expected an object", describe(page)));
  PageNotification read;
  auto document = page.find("document");
  // The order of the tests matters: get() throws unless is_string() has held.
  if (document == page.end() || !document->is_string() || !is_document_name(document->get<std::string>())) {
    return error("`document` must be a name of 1 to 64 letters, digits, '-' or '_'");
  }
  read.document = document->get<std::string>();
  auto id = page.find("id");
  // An unsigned value too large for int64_t turns negative in the conversion and is caught by the
  // lower bound: 9223372036854775808 becomes the smallest int64_t. What passes fits the cast to
  // uint32_t below.
  if (id == page.end() || !id->is_number_integer() || id->get<std::int64_t>() < 1 ||
      id->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
    return error("`id` must be an integer from 1 to 2147483647");
  }
  read.id = static_cast<std::uint32_t>(id->get<std::int64_t>());
  auto tag = page.find("tag");
  if (tag != page.end() && !tag->is_null()) {
    // The size counts UTF-8 bytes after unescaping, not characters: 400 characters of three bytes
    // each make 1200 and are refused.
    if (!tag->is_string() || tag->get<std::string>().size() > 1024)
      return error("`tag` must be a text of at most 1024 bytes");
    read.tag = tag->get<std::string>();
  }
  return std::optional<PageNotification>{std::move(read)};
}

}  // namespace tallowmere::notifications
