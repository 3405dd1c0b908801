/*
 * Runs the endpoint rule over the stored settings at init, so that a bad endpoint becomes an error
 * naming the component.
 */
#include "services/updater/updater_service.h"

#include <fmt/format.h>

#include "lib/url.h"

namespace tallowmere::updater {

Status check_endpoint_rule(const UpdaterSettings& settings) {
  for (const auto& endpoint : settings.endpoints) {
    // Parsing comes before the transport test, so a malformed endpoint fails even where insecure
    // transport is allowed; an empty list passes.
    auto parsed = url::Url::parse(endpoint);
    if (!parsed) return fail(parsed.error().message);
    if (!settings.insecure_transport_allowed && parsed->scheme() != "https") {
      return fail("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  return {};
}

Status UpdaterService::init(shell::App&) {
  auto rule = check_endpoint_rule(settings_);
  // The shell reports a failed component with the component's name around its text.
  if (!rule) return fail(fmt::format("failed to set up component `updater`: {}", rule.error().message));
  return {};
}

}  // namespace tallowmere::updater
