// The offline page: a complete HTML document compiled into the program and
// loaded as a data address when the hosted domain cannot be reached.
#pragma once

#include <string>

#include "src/navigation/builtin_page.h"

namespace tallowmere::navigation {

// The document. Its "Try again" button loads the origin's root, which starts
// the next connectivity probe; the page itself loads nothing from anywhere.
extern const std::string OFFLINE_HTML;

// The data address of the offline page: the prefix, then OFFLINE_HTML with
// every byte but ASCII letters and digits percent-encoded.
std::string offline_page_address();

}  // namespace tallowmere::navigation
