// Running another program and waiting for it to end: an argument vector,
// never a shell, so no part of an argument is ever read as a command.
#pragma once

#include <string>
#include <vector>

#include "lib/result.h"

namespace tallowmere::platform {

// Where the child's standard input, output and error lead.
enum class ChildStdio {
  Inherit,     // this process's own streams
  NullDevice,  // /dev/null, for helpers whose chatter means nothing to the user
};

// Runs argv (argv[0] looked up in PATH) and waits for it to exit, with this
// process's environment less what it set for itself alone. Gives the exit
// status, or an error when the program could not be started or did not
// exit normally (a signal ended it).
Result<int> run_and_wait(const std::vector<std::string>& argv, ChildStdio stdio = ChildStdio::Inherit);

}  // namespace tallowmere::platform
