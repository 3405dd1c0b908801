/*
 * Builds three JavaScript programs as text, each a function called at once with its arguments
 * written in as literals. They share one object on window that holds the drop tokens: the mark
 * script sets a token, the check script reads it, and the delivery script requires it and removes
 * it. The mark must therefore run first, and one mark allows one delivery.
 */
#include "shell/file_drop_script.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tallowmere::shell {

namespace {

// The data as a JavaScript literal: JSON, ASCII only (line separators and
// every other non-ASCII character escaped), with invalid UTF-8 replaced.
std::string literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Where the isolated world keeps the marks of the drops not yet delivered.
constexpr const char* kMarks = "window.__tallowmereDropMarks";

// NaN or infinity would be printed as nan or inf, names JavaScript does not define, and the script
// would stop with an error.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

std::string file_drop_mark_script(const std::string& token) {
  return fmt::format(R"((function (token) {{
  var marks = {0} || ({0} = {{}});
  marks[token] = true;
  return String(location.href);
}})({1}))",
                     kMarks, literal(token));
}

// The strict comparison with true keeps names every object inherits, such as toString, from
// passing as a mark.
std::string file_drop_check_script(const std::string& token) {
  return fmt::format(R"((function (token) {{
  var marks = {0};
  return marks && marks[token] === true ? String(location.href) : "";
}})({1}))",
                     kMarks, literal(token));
}

std::string file_drop_script(const std::vector<DroppedFile>& files, double x, double y, const std::string& token) {
  // Created as an array so that an empty file list becomes [], on which forEach works; a default
  // json value would become null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& file : files) {
    list.push_back({{"name", file.name}, {"type", file.mime_type}, {"data", file.base64}});
  }
  // The decoded text is copied byte by byte because a File built from a string is encoded as
  // UTF-8, which would turn the byte 0xE9 into two. A point outside the viewport has no element,
  // so the body receives the event.
  return fmt::format(R"((function (files, x, y, token) {{
  var marks = {4};
  if (!marks || marks[token] !== true) return false;
  delete marks[token];
  var transfer = new DataTransfer();
  files.forEach(function (file) {{
    var text = atob(file.data), bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    transfer.items.add(new File([bytes], file.name, {{type: file.type}}));
  }});
  var target = document.elementFromPoint(x, y) || document.body || document.documentElement;
  if (!target) return false;
  var init = {{bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: transfer}};
  target.dispatchEvent(new DragEvent("drop", init));
  return true;
}})({0}, {1}, {2}, {3}))",
                     literal(list), finite_or_zero(x), finite_or_zero(y), literal(token), kMarks);
}

}  // namespace tallowmere::shell
