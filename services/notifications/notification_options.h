// Reading the notification options a page sends with "notify".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tallowmere::notifications {

// The options this platform uses; the other recognised keys are checked for
// their type and then dropped, unknown keys are ignored.
struct NotificationOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> icon;
  std::optional<std::string> sound;
};

// Reads the argument object of "notify" ({"options": {...}}). A recognised
// key holding a value of the wrong type fails the whole request; null counts
// as absent.
Result<NotificationOptions> read_notify_arguments(std::string_view args_json);

}  // namespace tallowmere::notifications
