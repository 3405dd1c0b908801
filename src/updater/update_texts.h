// The texts the update flow shows.
#pragma once

#include <string>
#include <string_view>

#include "services/updater/updater.h"
#include "shell/types.h"

namespace tallowmere::updater::flow {

// The text without white space (Unicode White_Space) at either end.
std::string_view trim_white_space(std::string_view text);

// "Tallowmere {} is the latest version."
shell::MessageDialog latest_dialog(std::string_view product_name, std::string_view current_version);

// "Update available", "Tallowmere {new} is available (you have {current}).{notes}\n\nThe app will
// restart after installing.", with "Update now" / "Later".
shell::MessageDialog prompt_dialog(const UpdateRecord& update);

// "Update available", "Tallowmere {new} is available (you have {current}).\n\nThis copy is updated by
// your system's package manager." with the single OK button.
shell::MessageDialog package_managed_dialog(const UpdateRecord& update);

// "Could not check for updates.\n\n{}" in the warning style.
shell::MessageDialog failed_dialog(std::string_view product_name, std::string_view error_text);

}  // namespace tallowmere::updater::flow
