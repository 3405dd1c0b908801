/*
 * Wraps the admission decision in a function the App can call for each command request. The gate
 * owns its table and local content, refuses a request without a sender address, and logs the
 * outcome either way.
 */
#include "src/commands/command_gate.h"

#include <memory>

#include "lib/diag.h"

namespace tallowmere::commands {

shell::CommandGate make_command_gate(config::CommandGrantTable table, LocalContent local) {
  // Held through shared pointers to const, so copies of the returned gate share one unchanging
  // table instead of duplicating it.
  auto shared_table = std::make_shared<const config::CommandGrantTable>(std::move(table));
  auto shared_local = std::make_shared<const LocalContent>(std::move(local));
  return [shared_table, shared_local](const shell::CommandRequest& request) {
    // A request that does not say which document sent it cannot be judged.
    if (request.page_url.empty()) {
      diag("command {} from {}: refused, no sender address", request.command, request.window_label);
      return false;
    }
    // The caller only borrows the request's text, which is enough because admit_command finishes
    // before the request goes away.
    CommandCaller caller{request.command, request.window_label, request.webview_label, request.page_url};
    bool admitted = admit_command(*shared_table, *shared_local, caller).has_value();
    diag("command {} from {}: {}", request.command, request.window_label, admitted ? "admitted" : "refused");
    return admitted;
  };
}

shell::CommandGate program_command_gate(const config::Config& config) {
  return make_command_gate(config::command_grant_table(), local_content(config));
}

}  // namespace tallowmere::commands
