/*
 * Passes the launch URLs to the app's deep links at init, and separates possible links from a
 * program's argument list.
 */
#include "services/deep_link/deep_link_service.h"

namespace tallowmere::deep_link {

Status DeepLinkService::init(shell::App& app) {
  if (!launch_urls_.empty()) app.deep_links().set_current(launch_urls_);
  return {};
}

std::vector<std::string> link_arguments(const std::vector<std::string>& arguments) {
  // Also covers an empty list, where begin() + 1 would be invalid.
  if (arguments.size() <= 1) return {};
  return {arguments.begin() + 1, arguments.end()};
}

}  // namespace tallowmere::deep_link
