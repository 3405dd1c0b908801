// What the built-in pages (offline, crash) share: the data address they load
// as, and the quoting of an address placed inside their script.
#pragma once

#include <string>

namespace tallowmere::navigation {

inline constexpr const char* kOfflineAddressPrefix = "data:text/html;charset=utf-8,";

// The text as a double-quoted JavaScript string literal that cannot end the
// script element it stands in.
std::string js_string_literal(const std::string& text);

// The data address of a built-in page: the prefix, then the document with
// every byte but ASCII letters and digits percent-encoded.
std::string builtin_page_address(const std::string& html);

}  // namespace tallowmere::navigation
