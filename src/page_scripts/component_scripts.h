// The page scripts of the registered components, in the order they are
// injected after the desktop bootstrap script.
#pragma once

#include <string>
#include <vector>

namespace tallowmere::page_scripts {

// The notification bridge, then the dialog script.
std::vector<std::string> component_scripts();

}  // namespace tallowmere::page_scripts
