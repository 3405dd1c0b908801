// The page shown when the web content process keeps ending: a complete HTML
// document in the style of the offline page, loaded as a data address. Its
// "Reload" button loads the landing address.
#pragma once

#include <string>

namespace tallowmere::navigation {

extern const std::string CRASH_HTML;

// "data:text/html;charset=utf-8," and CRASH_HTML with every byte but ASCII
// letters and digits percent-encoded.
std::string crash_page_address();

}  // namespace tallowmere::navigation
