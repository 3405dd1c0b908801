/*
 * Asks the platform for an opener command and starts it through the backend; without a command the
 * address is dropped silently.
 */
#include "src/navigation/external_open.h"

#include "lib/diag.h"
#include "platform/opener.h"

namespace tallowmere::navigation {

void open_externally(shell::App& app, const std::string& address) {
  auto command = platform::external_open_command(address);
  if (!command) return;
  diag("open externally: {}", command->back());
  if (auto started = app.backend().start_program(*command); !started) diag("{}", started.error().message);
}

}  // namespace tallowmere::navigation
