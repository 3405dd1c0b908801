// The launcher's activation token in the single-instance hand-off.
//
// On Wayland a launcher hands the program a token (XDG_ACTIVATION_TOKEN)
// without which the compositor does not let its window take the focus. A
// second launch shows no window of its own: it carries the token to the
// first process as one extra argument at the end of its list,
// "--xdg-activation-token=" followed by the token. The message format is
// unchanged, so a first process of an older version just sees one more
// argument that is not a link, and ignores it. The receiving side takes the
// argument off before the list is used for anything else (deep links).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::single_instance {

inline constexpr std::string_view kActivationTokenArgument = "--xdg-activation-token=";

// The arguments to hand off: the token appended as its argument when it is
// usable (not empty, valid UTF-8, no zero byte); otherwise unchanged.
std::vector<std::string> with_activation_token(std::vector<std::string> arguments, std::string_view token);

struct ReceivedLaunch {
  std::vector<std::string> arguments;  // without the token argument
  std::string activation_token;        // empty when none came
  bool operator==(const ReceivedLaunch&) const = default;
};

// Takes the token argument off a received list: only the last argument, and
// never the first (the program's own path).
ReceivedLaunch take_activation_token(std::vector<std::string> arguments);

}  // namespace tallowmere::single_instance
