// The App's command gate: every page command is admitted or refused by the
// command grant table before it is dispatched.
#pragma once

#include "config/config.h"
#include "config/grant_table.h"
#include "shell/app.h"
#include "src/commands/command_admission.h"

namespace tallowmere::commands {

// A gate over this table and this notion of local content.
shell::CommandGate make_command_gate(config::CommandGrantTable table, LocalContent local);

// The program's gate: the compiled-in table, local content from the configuration.
shell::CommandGate program_command_gate(const config::Config& config);

}  // namespace tallowmere::commands
