/*
 * Maps a custom-scheme link onto the hosted application's origin and shows the result in the main
 * window. Links delivered while running and the list present at start both pass through the same
 * handler. The origin is always prepended, so a link chooses the page but not the site.
 */
#include "src/navigation/deep_link_pages.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/origin.h"
#include "lib/diag.h"
#include "lib/url.h"
#include "src/window/main_window.h"

namespace tallowmere::navigation {

std::optional<std::string> deep_link_target(const std::vector<std::string>& list) {
  for (const auto& entry : list) {
    auto link = url::Url::parse(entry);
    if (!link || link->scheme() != kDeepLinkScheme) continue;
    std::string rest = link->host() + link->path();
    const auto first_kept = rest.find_first_not_of('/');
    // When nothing but slashes is left, everything is erased and the target is the origin's root.
    rest.erase(0, first_kept == std::string::npos ? rest.size() : first_kept);
    std::string target = config::ORIGIN + "/" + rest;
    if (auto query = link->query()) target += "?" + *query;
    if (auto fragment = link->fragment()) target += "#" + *fragment;
    // Always parses: it starts with the origin and a path separator.
    auto parsed = url::Url::parse(target);
    if (!parsed) return std::nullopt;
    return parsed->href();
  }
  return std::nullopt;
}

void handle_deep_links(shell::App& app, const std::vector<std::string>& list) {
  auto target = deep_link_target(list);
  if (!target) {
    diag("deep link ignored: {}", list);
    return;
  }
  diag("deep link: {} -> {}", list, *target);
  if (auto main = app.window(window::kMainLabel)) ignore(main->navigate(*target));
  window::show_main_window(app);
}

void start_deep_link_intake(shell::App& app) {
  // The application outlives its deep-link facility, which holds the listener.
  app.deep_links().set_listener([&app](const shell::DeepLinks::List& list) { handle_deep_links(app, list); });
  // The listener is already registered here, so a list arriving during this step has a receiver.
  if (auto current = app.deep_links().current()) handle_deep_links(app, *current);
}

}  // namespace tallowmere::navigation
