// The hosted origin, supplied with the build.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/build_settings.h"

namespace tallowmere::config {

// The host name of the hosted origin.
inline const std::string APP_DOMAIN = generated::kAppDomain;
// The hosted origin: https, the domain, no port, no path.
inline const std::string ORIGIN = "https://" + APP_DOMAIN;
inline const std::string LANDING_PATH = "/desktop";
// The landing address, which is also the content base URL.
inline const std::string LANDING_URL = ORIGIN + LANDING_PATH;

// The paths of the hosted site that belong to the web application, in order.
// A path belongs when it equals an entry or begins with an entry and "/".
inline constexpr std::array<std::string_view, 29> APP_PATHS = {
    "/desktop",       "/auth",         "/onboarding",    "/choose-plan",   "/subscription-inactive",
    "/ai-tools",      "/approvals",    "/assistant",     "/automations",   "/billing",
    "/calendar",      "/canvas",       "/cases",         "/clients",       "/court-intelligence",
    "/dashboard",     "/file-manager", "/knowledge",     "/notifications", "/settings",
    "/subscriptions", "/tasks",        "/contact",       "/help",          "/docs",
    "/privacy",       "/terms",        "/refund-policy", "/_api",
};

// True when the path is one of the application's pages.
inline bool is_app_path(std::string_view path) {
  for (auto entry : APP_PATHS) {
    if (path == entry) return true;
    if (path.size() > entry.size() && path.substr(0, entry.size()) == entry && path[entry.size()] == '/') return true;
  }
  return false;
}

}  // namespace tallowmere::config
