/*
 * Assembles the application and brings up its parts. The builder receives the services and event
 * hooks and keeps the setup sequence as a callback; that sequence creates the window, then the
 * tray icon and the menu bar, starts the background tasks and takes in deep links last. The
 * configuration is handed on by reference or pointer, so it has to live as long as the
 * application.
 */
#include "src/main/startup.h"

#include "config/origin.h"
#include "lib/diag.h"
#include "services/autostart/autostart_service.h"
#include "services/deep_link/deep_link_service.h"
#include "services/dialog/dialog_service.h"
#include "services/notifications/notification_service.h"
#include "services/single_instance/activation_token.h"
#include "services/single_instance/single_instance_service.h"
#include "services/updater/updater.h"
#include "services/updater/updater_service.h"
#include "services/window_state/window_state_service.h"
#include "src/commands/command_gate.h"
#include "src/context_menu/context_menu_hooks.h"
#include "src/downloads/download_hooks.h"
#include "src/drops/drop_admission.h"
#include "src/main/setup_fault.h"
#include "src/menu/app_menu.h"
#include "src/menu/menu_events.h"
#include "src/navigation/deep_link_pages.h"
#include "src/navigation/hooks.h"
#include "src/navigation/second_launch.h"
#include "src/notifications/page_notifications.h"
#include "src/page_scripts/component_scripts.h"
#include "src/permissions/permission_hooks.h"
#include "src/session/session_restart.h"
#include "src/tray/tray_icon.h"
#include "src/updater/update_tasks.h"
#include "src/window/leave_page.h"
#include "src/window/main_window.h"

namespace tallowmere::startup {

// Registration follows the order of this list, as make_builder goes through it front to back. The
// hand-off service receives the arguments combined with the activation token, while the deep-link
// service receives only what link_arguments takes from the bare ones.
std::vector<std::unique_ptr<shell::Service>> make_services(const config::Config& config, const LaunchContext& launch) {
  std::vector<std::unique_ptr<shell::Service>> services;
  // 1 single-instance hand-off
  services.push_back(single_instance::make_single_instance_service(
      launch.single_instance_socket, single_instance::with_activation_token(launch.arguments, launch.activation_token),
      navigation::on_second_launch));
  // 2 window-state persistence
  services.push_back(window_state::make_window_state_service(".window-state.json", 55, config.identifier));
  // 3 launch at login
  services.push_back(autostart::make_autostart_service(config.product_name, config.identifier));
  // 4 deep links
  services.push_back(std::make_unique<deep_link::DeepLinkService>(config.deep_link_schemes(),
                                                                  deep_link::link_arguments(launch.arguments)));
  // 5 native notifications
  services.push_back(std::make_unique<notifications::NotificationService>(
      config.identifier, config.product_name, config::APP_DOMAIN, notifications::page_notification_hooks(config)));
  // 6 message dialogs
  services.push_back(std::make_unique<dialog::DialogService>());
  // 7 updater
  services.push_back(std::make_unique<updater::UpdaterService>(updater::settings_from_config(config)));
  return services;
}

shell::AppBuilder make_builder(const config::Config& config, const LaunchContext& launch, SetupObserver observer) {
  shell::AppBuilder builder;
  for (auto& service : make_services(config, launch)) builder.service(std::move(service));
  // The setup hook runs after this function has returned, so it keeps a pointer to the
  // configuration and an observer of its own.
  const config::Config* cfg = &config;
  builder.setup([cfg, observer = std::move(observer)](shell::App& app) { return run_setup(app, *cfg, observer); });
  builder.on_window_event(window::handle_window_event);
  builder.on_menu_event(menu::dispatch_menu_event);
  builder.on_quit_request(window::quit_asking_page);
  builder.command_gate(commands::program_command_gate(config));
  return builder;
}

// A failing window, tray icon or menu bar ends the sequence at once: the later steps do not run,
// and the observer is not told of the failed one.
Status run_setup(shell::App& app, const config::Config& config, const SetupObserver& observer) {
  auto done = [&observer](std::string_view step) {
    if (observer) observer(step);
  };
  // 0. The session cookies an update's restart kept go back into the store
  // before the first page loads; the next such restart keeps them again.
  session::install_session_carry(app, config.identifier);
  // 1. The main window with its navigation hooks and page scripts.
  shell::WebViewHooks hooks = navigation::make_navigation_hooks(app);
  // The add calls up to the window's creation all extend this one hooks object, which is then
  // moved into the window; a hook added later would not reach it.
  downloads::add_download_hooks(app, hooks);
  // Shared by the permission hooks and the context menu, so that both work on the same set of
  // answers.
  auto site_permissions = std::make_shared<permissions::SitePermissions>(
      permissions::default_file(config.identifier).value_or(std::string()));
  permissions::add_permission_hooks(hooks, site_permissions);
  context_menu::add_context_menu_hooks(app, hooks, [site_permissions](const std::string& origin) {
    // A failure to forget is only logged. This done is the result of forget, not the step reporter
    // above.
    if (auto done = site_permissions->forget(origin); !done) diag("{}", done.error().message);
  });
  menu::add_navigation_shortcuts(app, hooks);
  drops::add_drop_hooks(hooks);
  if (auto status = window::create_main_window(app, config, std::move(hooks), page_scripts::component_scripts());
      !status)
    return status;
  diag("start-up: main window created, landing page requested");
  done("main window");
  // Comes after the report, so when this throws the observer has already been told of the window.
  setup_fault_after_window();
  // 2. The status-bar icon.
  if (auto status = tray::create_tray(app, config); !status) return status;
  diag("start-up: status-bar icon created");
  done("status-bar icon");
  // 3. The menu bar.
  if (auto status = menu::install_app_menu(app, config); !status) return status;
  diag("start-up: menu bar installed");
  done("menu bar");
  // 4. The periodic update task, and the removal of what an install or a
  // download killed half-way left behind (after the single-instance check:
  // only a process that goes on running does it).
  updater::flow::spawn_periodic_update_task(app);
  updater::flow::spawn_leftover_cleanup(app);
  downloads::spawn_abandoned_download_cleanup(app);
  done("update task");
  // 5. Deep-link intake.
  navigation::start_deep_link_intake(app);
  done("deep-link intake");
  diag("start-up: setup done");
  return {};
}

// Events other than Reopen are left alone.
void on_run_event(shell::App& app, shell::RunEvent event) {
  if (event == shell::RunEvent::Reopen) window::show_main_window(app);
}

// The main function prints this for a failed build and also for a setup failure found after the
// event loop has ended.
std::string build_failure_text(const std::string& description) {
  return "error while building Tallowmere: " + description;
}

}  // namespace tallowmere::startup
