// The time in an X11 startup notification id ("…_TIME<timestamp>"), which is
// what a notification service's activation token is in an X11 session: the
// X server time of the user's click, for the focus request it allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tallowmere::shell {

// The number after the last "_TIME" of the id, when digits follow it and it
// fits 32 bits and is not 0; else nothing.
std::optional<std::uint32_t> startup_id_time(std::string_view id);

}  // namespace tallowmere::shell
