// Reading a package response: the status text of a refused download and the
// total length announced by Content-Length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere::updater {

// The standard reason phrase of a status code ("Not Found"), or nullopt.
std::optional<std::string_view> reason_phrase(int status);

// "404 Not Found"; a code without a standard phrase: "599 <unknown status code>".
std::string status_text(int status);

// "`Download request failed with status: 404 Not Found`"
std::string download_refused_message(int status);

// The total from a Content-Length value: printable ASCII, a decimal number
// with an optional leading '+', fitting in 64 bits. Anything else: unknown.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace tallowmere::updater
