#include "src/navigation/second_launch.h"

#include <fmt/ranges.h>

#include "lib/diag.h"
#include "services/deep_link/deep_link_service.h"
#include "services/single_instance/activation_token.h"
#include "src/window/main_window.h"

namespace tallowmere::navigation {

void on_second_launch(shell::App& app, const std::vector<std::string>& arguments, const std::string&) {
  auto launch = single_instance::take_activation_token(arguments);
  diag("second instance: {}", launch.arguments);
  window::show_main_window(app, launch.activation_token);
  auto links = deep_link::link_arguments(launch.arguments);
  if (!links.empty()) {
    app.deep_links().deliver(links);
  } else {
    // A launch from the desktop's launcher is how a user re-activates the
    // running app here: the same run event as the dock's reopen elsewhere.
    app.report_reopen();
  }
}

}  // namespace tallowmere::navigation
