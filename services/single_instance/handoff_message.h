// The single-instance hand-off message and socket path: pure functions of
// their inputs.
//
// A message is the sender's working directory (UTF-8, empty when unknown),
// two zero bytes, then its arguments (its own path first) joined by one zero
// byte. The connection's end marks the end of the message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::single_instance {

// "/tmp/" + the identifier with every '.' and '-' as '_' + "_si.sock".
std::string socket_path_for(std::string_view identifier);

bool is_valid_utf8(std::string_view bytes);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// The message of a second launch. A working directory that is not valid UTF-8
// is sent empty; arguments that are not valid UTF-8 are sent with U+FFFD in
// place of their invalid bytes, so that the message stays readable.
std::string encode_handoff(std::string_view working_directory, const std::vector<std::string>& arguments);

struct Handoff {
  std::vector<std::string> arguments;
  std::string working_directory;
  bool operator==(const Handoff&) const = default;
};

// Reads a received message: nothing when it is not valid UTF-8. It is cut at
// the first pair of zero bytes; without one, the working directory is empty
// and there is one empty argument. An empty argument part is one empty argument.
std::optional<Handoff> decode_handoff(std::string_view message);

}  // namespace tallowmere::single_instance
