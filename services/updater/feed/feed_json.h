// A JSON document read through nlohmann-json's SAX interface into a small
// tree that keeps every object member in document order, duplicates
// included: the feed must refuse a member given twice, which a DOM parser
// would silently overwrite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace tallowmere::updater {

struct JsonNode {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;                                       // String
  std::vector<JsonNode> items;                            // Array
  std::vector<std::pair<std::string, JsonNode>> members;  // Object, in document order

  // Defined out of line: the vectors above hold JsonNode, which is still
  // incomplete here, so their destructors and copies may only be
  // instantiated once the class is complete (clang's libstdc++ checks).
  JsonNode();
  ~JsonNode();
  JsonNode(const JsonNode&);
  JsonNode(JsonNode&&) noexcept;
  JsonNode& operator=(const JsonNode&);
  JsonNode& operator=(JsonNode&&) noexcept;

  bool is_null() const { return kind == Kind::Null; }
  bool is_string() const { return kind == Kind::String; }
  bool is_object() const { return kind == Kind::Object; }
};

// Nesting deeper than this is refused (the tree is freed recursively).
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses one JSON text. The error is the JSON reader's message.
Result<JsonNode> parse_json_document(std::string_view text);

// How a value is named in a type error: "integer `5`", "string \"x\"", "map", ...
std::string describe_json(const JsonNode& node);

}  // namespace tallowmere::updater
