// Reading the notification options a page sends with "notify".
#pragma once

#include <cstdint>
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

// The page's own name for a notification, which the bridge sends beside the
// options (the "notification" key of the arguments of "notify" and "close"):
// the random name of the document that made it (1 to 64 ASCII letters,
// digits, '-' or '_'), the notification's number in that document (1 to
// 2^31 - 1) and, with "notify", its tag (text of at most 1024 bytes; empty:
// none).
struct PageNotification {
  std::string document;
  std::uint32_t id = 0;
  std::string tag;
  bool operator==(const PageNotification&) const = default;
};

// The "notification" key of the arguments; nothing when it is absent or
// null (a notification the page cannot refer to later). `command` names the
// command in the errors.
Result<std::optional<PageNotification>> read_page_notification(std::string_view args_json, std::string_view command);

}  // namespace tallowmere::notifications
