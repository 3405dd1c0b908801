// Fault injection for the end-to-end tests of the install: a test build made
// with TALLOWMERE_FAULT_INJECTION kills itself at a chosen step of an install
// when TALLOWMERE_FAULT_KILL_AT names it ("after-extract", "after-first",
// "after-second"). Other builds leave the environment as it is.
#pragma once

#include "services/updater/install/install.h"

namespace tallowmere::updater::flow {

// The variable naming the step after which the process raises SIGKILL.
inline constexpr const char* kFaultKillAtVariable = "TALLOWMERE_FAULT_KILL_AT";

// Adds the kill to env's step watcher when the build has fault injection and
// the variable names a step; otherwise does nothing.
void add_install_fault(InstallEnvironment& env);

}  // namespace tallowmere::updater::flow
