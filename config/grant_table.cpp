/*
 * Builds the map from command names to the pages and windows granted them. The patterns are
 * compiled once per table and copied into each command's entries, and command_grant_table keeps
 * the table for APP_DOMAIN after its first call.
 */
#include "config/grant_table.h"

#include <cstdio>
#include <cstdlib>

#include "config/origin.h"

namespace tallowmere::config {

namespace {

UrlPattern must_compile(const std::string& text) {
  auto pattern = UrlPattern::compile(text);
  if (!pattern) {
    // Only a malformed build setting (the hosted domain) gets here.
    std::fprintf(stderr, "error while building Tallowmere: %s\n", pattern.error().message.c_str());
    // A domain with a port, such as "a.test:8443", ends the process here, because compile refuses
    // ':' in a host.
    std::exit(1);
  }
  return std::move(*pattern);
}

}  // namespace

CommandGrantTable make_command_grant_table(std::string_view app_domain) {
  const std::string domain(app_domain);
  GrantEntry local{PageKind::Local, std::nullopt, {"main"}, {}, std::nullopt};
  GrantEntry hosted{PageKind::Remote, must_compile("https://" + domain), {"main"}, {}, std::nullopt};
  // Needed beside the hosted entry: "*." demands a leading label, so neither pattern covers the
  // other's hosts.
  GrantEntry subdomains{PageKind::Remote, must_compile("https://*." + domain), {"main"}, {}, std::nullopt};
  CommandGrantTable table;
  for (auto name : NOTIFICATION_COMMANDS) {
    // The local grant, then the remote grant (which also covers local pages).
    table.granted["plugin:notification|" + std::string(name)] = {local, local, hosted, subdomains};
  }
  for (auto name : NOTIFICATION_BRIDGE_COMMANDS) {
    table.granted["plugin:notification|" + std::string(name)] = {local, local, hosted, subdomains};
  }
  return table;
}

const CommandGrantTable& command_grant_table() {
  static const CommandGrantTable table = make_command_grant_table(APP_DOMAIN);
  return table;
}

}  // namespace tallowmere::config
