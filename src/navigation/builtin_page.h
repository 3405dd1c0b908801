// What the built-in pages (offline, crash) share: the data address they load
// as, and the quoting of an address placed inside their script.
#pragma once

#include <string>

namespace tallowmere::navigation {

inline constexpr const char* kOfflineAddressPrefix = "data:text/html;charset=utf-8,";

// The text as a double-quoted JavaScript string literal that cannot end the
// script element it stands in.
std::string js_string_literal(const std::string& text);

// The parts in which the built-in pages differ; everything else (the
// document's skeleton and its common style) is the same for all of them.
struct BuiltinPage {
  std::string title;
  std::string extra_style;  // style rules after the common ones, each line indented by four blanks
  std::string body;         // the markup before the script, each line indented by two blanks
  std::string script;       // the script's lines, indented by four blanks
};

// The whole document of a built-in page.
std::string builtin_page_html(const BuiltinPage& page);

// The data address of a built-in page: the prefix, then the document with
// every byte but ASCII letters and digits percent-encoded.
std::string builtin_page_address(const std::string& html);

}  // namespace tallowmere::navigation
