// Process entry: builds the application from the compiled-in configuration on
// the real desktop backend and hands the main thread to its event loop.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "lib/child_environment.h"
#include "lib/diag.h"
#include "services/single_instance/handoff_message.h"
#include "shell/graphics_profile.h"
#include "shell/gtk/graphics_probe.h"
#include "shell/gtk/gtk_backend.h"
#include "src/main/startup.h"

int main(int argc, char** argv) {
  using namespace tallowmere;
  // Before any thread or toolkit starts: where GL renders in software, the
  // engine's switch spares the interface process its GL set-up. It is this
  // process's alone; the programs the app starts do not inherit it.
  const auto& graphics = shell::gtk::graphics_decision();
  if (shell::sets_engine_compositing_switch(graphics, std::getenv(shell::kEngineCompositingSwitch) != nullptr)) {
    child_environment::set_for_this_process_only(shell::kEngineCompositingSwitch, "1");
  }
  const config::Config& config = config::app_config();

  startup::LaunchContext launch;
  for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  launch.single_instance_socket = single_instance::socket_path_for(config.identifier);
  // Set by a Wayland launcher; a running instance needs it to come forward.
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) launch.activation_token = token;

  diag("start-up: main entered");
  auto app = startup::make_builder(config, launch).build([&]() {
    diag("start-up: services initialised");
    auto backend = shell::gtk::make_backend(argc, argv, {config.identifier, config.product_name});
    diag("start-up: desktop backend ready");
    return backend;
  });
  if (!app) {
    std::fprintf(stderr, "%s\n", startup::build_failure_text(app.error().message).c_str());
    return 1;
  }
  int code = (*app)->run(startup::on_run_event);
  if (const auto& failure = (*app)->setup_failure()) {
    std::fprintf(stderr, "%s\n", startup::build_failure_text(*failure).c_str());
    code = 1;
  }
  std::fflush(nullptr);
  // Detached background tasks may still be running: end the process without
  // running static destructors under their feet.
  std::_Exit(code);
}
