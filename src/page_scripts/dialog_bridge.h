// The page side of the dialog component: window.alert and window.confirm
// become requests to the shell. The command grant table refuses both, so an
// alert shows nothing and a confirm returns a rejected promise.
#pragma once

#include <string>

namespace tallowmere::page_scripts {

const std::string& dialog_bridge_script();

}  // namespace tallowmere::page_scripts
