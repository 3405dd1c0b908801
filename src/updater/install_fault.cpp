/*
 * Wraps the install's step watcher so that a test build can die at a named step; without the build
 * flag the function is an empty stub.
 */
#include "src/updater/install_fault.h"

#if TM_FAULT_INJECTION
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "lib/diag.h"
#endif

namespace tallowmere::updater::flow {

#if TM_FAULT_INJECTION
namespace {

// Maps the variable's text to a step, so "after-first" gives Swapped; an unknown name gives
// nothing and leaves the watcher unchanged.
std::optional<InstallStep> step_named(std::string_view name) {
  if (name == "after-extract") return InstallStep::Extracted;
  if (name == "after-first") return InstallStep::Swapped;
  if (name == "after-second") return InstallStep::OldDiscarded;
  return std::nullopt;
}

}  // namespace

void add_install_fault(InstallEnvironment& env) {
  const char* value = std::getenv(kFaultKillAtVariable);
  if (value == nullptr) return;
  const auto target = step_named(value);
  if (!target) {
    diag("fault injection: unknown step {}", value);
    return;
  }
  InstallStepDone before = env.step_done;
  env.step_done = [before, target = *target](InstallStep step) {
    // The earlier watcher runs first, because nothing in this process runs after SIGKILL.
    if (before) before(step);
    if (step == target) std::raise(SIGKILL);
  };
}
#else
void add_install_fault(InstallEnvironment&) {}
#endif

}  // namespace tallowmere::updater::flow
