#include "src/navigation/second_launch.h"

#include <fmt/ranges.h>

#include "lib/diag.h"
#include "services/deep_link/deep_link_service.h"
#include "src/window/main_window.h"

namespace tallowmere::navigation {

void on_second_launch(shell::App& app, const std::vector<std::string>& arguments, const std::string&) {
  diag("second instance: {}", arguments);
  window::show_main_window(app);
  auto links = services::link_arguments(arguments);
  if (!links.empty()) app.deep_links().deliver(links);
}

}  // namespace tallowmere::navigation
