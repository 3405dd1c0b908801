// Values of freedesktop.org desktop-entry files (the package's application
// entry and the autostart entry are both written with these).
#pragma once

#include <string>
#include <string_view>

namespace tallowmere::platform {

// A desktop-entry string value: backslash, line feed, carriage return and tab
// escaped, and a leading blank written as "\s" (a reader would drop it).
std::string desktop_entry_string(std::string_view text);

}  // namespace tallowmere::platform
