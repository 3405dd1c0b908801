// The startup sequence: the services in their fixed order, the three hooks,
// the setup steps run once the event loop is ready, and the run-event callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "shell/app.h"

namespace tallowmere::startup {

// What the process was started with.
struct LaunchContext {
  std::vector<std::string> arguments;  // the program's own path first
  // The single-instance hand-off socket; empty: no hand-off check (tests).
  std::string single_instance_socket;
  // The launcher's activation token (XDG_ACTIVATION_TOKEN), handed on to a
  // running instance; empty when none.
  std::string activation_token;
};

// The registered services in their fixed order.
std::vector<std::unique_ptr<shell::Service>> make_services(const config::Config& config, const LaunchContext& launch);

// Told the name of each setup step as it completes ("main window",
// "status-bar icon", "menu bar", "update task", "deep-link intake").
using SetupObserver = std::function<void(std::string_view step)>;

// Registers the services and hooks on a builder.
shell::AppBuilder make_builder(const config::Config& config, const LaunchContext& launch, SetupObserver observer = {});

// The setup hook: runs once, when the event loop is ready.
Status run_setup(shell::App& app, const config::Config& config, const SetupObserver& observer = {});

// The run-event callback: reopen brings the main window back.
void on_run_event(shell::App& app, shell::RunEvent event);

// The text of a build failure.
std::string build_failure_text(const std::string& description);

}  // namespace tallowmere::startup
