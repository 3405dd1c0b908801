// The URL Standard's "domain to ASCII" (not strict), on ICU's UTS #46 mapper.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowmere::url::detail {

// domain: valid UTF-8. Returns the ASCII domain, or nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tallowmere::url::detail
