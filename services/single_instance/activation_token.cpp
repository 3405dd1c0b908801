/*
 * Puts the activation token at the end of an argument list before a hand-off and takes it off
 * again on arrival.
 */
#include "services/single_instance/activation_token.h"

#include "services/single_instance/handoff_message.h"

namespace tallowmere::single_instance {

std::vector<std::string> with_activation_token(std::vector<std::string> arguments, std::string_view token) {
  // Zero bytes separate the arguments in the hand-off message, so a token containing one would
  // arrive split in two.
  if (token.empty() || token.find('\0') != std::string_view::npos || !is_valid_utf8(token)) return arguments;
  arguments.push_back(std::string(kActivationTokenArgument).append(token));
  return arguments;
}

ReceivedLaunch take_activation_token(std::vector<std::string> arguments) {
  ReceivedLaunch received;
  if (arguments.size() >= 2 && arguments.back().starts_with(kActivationTokenArgument)) {
    received.activation_token = arguments.back().substr(kActivationTokenArgument.size());
    arguments.pop_back();
  }
  received.arguments = std::move(arguments);
  return received;
}

}  // namespace tallowmere::single_instance
