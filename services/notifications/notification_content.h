// What of a page's notification reaches the desktop: texts of a bounded
// length, and a picture only from the hosted application's own https hosts.
//
// A page names its icon with any text; passed on, that text would make the
// desktop's notification service (outside the web engine's sandbox) open a
// local file or any address of the page's choosing. So an icon is used only
// when it is an https address on an app host (the hosted domain or one of its
// subdomains, the default port, no user name or password): the program
// fetches it itself and sends the pixels. Every other icon is replaced by the
// application's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tallowmere::notifications {

// The longest title and body sent, in code points (the ellipsis included).
inline constexpr std::size_t kTitleLimit = 256;
inline constexpr std::size_t kBodyLimit = 2048;

// The text when it has at most `limit` code points; else its first
// limit - 1 code points and "…". The text is valid UTF-8 (the options reader
// gives nothing else); it is never cut inside a character.
std::string cut_text(std::string_view text, std::size_t limit);

// The address to fetch the page's icon from: the icon text parsed as an
// absolute URL when it is https on an app host of `app_domain`; else nothing.
std::optional<std::string> page_icon_address(std::string_view icon, std::string_view app_domain);

}  // namespace tallowmere::notifications
