// Runs a program with an argument vector (never through a shell) and waits for it.
#pragma once

#include <string>
#include <vector>

#include "lib/result.h"

namespace tallowmere::updater {

// argv[0] is looked up in PATH. Gives the exit status, or an error when the
// program could not be started or did not exit normally.
Result<int> run_and_wait(const std::vector<std::string>& argv);

}  // namespace tallowmere::updater
