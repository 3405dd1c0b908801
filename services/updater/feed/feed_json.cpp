/*
 * Turns JSON text into a JsonNode tree while the SAX parser reports each value.
 * parse_json_document runs the parser over a TreeBuilder, whose callbacks hang a new node under
 * the innermost open container and return false to stop the parse. The builder's stack holds
 * pointers into the growing tree, so containers are filled in place. describe_json words a
 * finished node for messages.
 */
#include "services/updater/feed/feed_json.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace tallowmere::updater {

JsonNode::JsonNode() = default;
JsonNode::~JsonNode() = default;
JsonNode::JsonNode(const JsonNode&) = default;
JsonNode::JsonNode(JsonNode&&) noexcept = default;
JsonNode& JsonNode::operator=(const JsonNode&) = default;
JsonNode& JsonNode::operator=(JsonNode&&) noexcept = default;

namespace {

using json = nlohmann::json;

class TreeBuilder final : public nlohmann::json_sax<json> {
 public:
  JsonNode root;
  std::string error;

  bool null() override { return add(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Boolean;
    node.boolean = value;
    return add(std::move(node));
  }
  bool number_integer(number_integer_t value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Integer;
    node.integer = value;
    return add(std::move(node));
  }
  // The parser reports 5 here and -5 through number_integer. describe_json calls both an integer,
  // but code that reads the node must take the field that its kind names.
  bool number_unsigned(number_unsigned_t value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Unsigned;
    node.unsigned_integer = value;
    return add(std::move(node));
  }
  bool number_float(number_float_t value, const string_t&) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Float;
    node.floating = value;
    return add(std::move(node));
  }
  bool string(string_t& value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::String;
    node.text = std::move(value);
    return add(std::move(node));
  }
  bool binary(binary_t&) override {
    error = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Object;
    return open(std::move(node));
  }
  // A key arrives before its value and waits here until place() moves it into the member. In
  // {"a":{"b":1}} the inner object takes "a" as it opens, so "b" can use the same slot.
  bool key(string_t& name) override {
    pending_key_ = std::move(name);
    return true;
  }
  bool end_object() override {
    // The container already sits in the tree, so closing it only makes its parent the innermost
    // one again.
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Array;
    return open(std::move(node));
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  // Places a value where the parser stands and returns where it went.
  JsonNode* place(JsonNode&& node) {
    // With no container open, this is the document's top-level value.
    if (stack_.empty()) {
      root = std::move(node);
      return &root;
    }
    JsonNode* parent = stack_.back();
    if (parent->kind == JsonNode::Kind::Array) {
      parent->items.push_back(std::move(node));
      return &parent->items.back();
    }
    // Appended without a search for the same name: {"a":1,"a":2} gives two members, in that order.
    parent->members.emplace_back(std::move(pending_key_), std::move(node));
    return &parent->members.back().second;
  }
  bool add(JsonNode&& node) {
    place(std::move(node));
    return true;
  }
  bool open(JsonNode&& node) {
    // Tested before the push, so 128 nested containers are accepted and the 129th stops the parse.
    if (stack_.size() >= kMaxJsonDepth) {
      error = "recursion limit exceeded";
      return false;
    }
    // The parent's vector is not touched again until this container closes,
    // so the pointer stays valid while it is on the stack.
    stack_.push_back(place(std::move(node)));
    return true;
  }

  std::vector<JsonNode*> stack_;
  std::string pending_key_;
};

}  // namespace

Result<JsonNode> parse_json_document(std::string_view text) {
  TreeBuilder builder;
  // Strict mode makes text after the first value an error instead of leaving it unread.
  bool ok = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true);
  if (!ok) return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

std::string describe_json(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Boolean:
      return fmt::format("boolean `{}`", node.boolean);
    case JsonNode::Kind::Integer:
      return fmt::format("integer `{}`", node.integer);
    case JsonNode::Kind::Unsigned:
      return fmt::format("integer `{}`", node.unsigned_integer);
    case JsonNode::Kind::Float:
      return fmt::format("floating point `{}`", node.floating);
    case JsonNode::Kind::String:
      return fmt::format("string \"{}\"", node.text);
    case JsonNode::Kind::Array:
      return "sequence";
    case JsonNode::Kind::Object:
      return "map";
  }
  return "value";
}

}  // namespace tallowmere::updater
