#include "services/updater/common/request_proxy.h"

#include <fmt/format.h>

#include "lib/diag.h"
#include "lib/proxy_answer.h"

namespace tallowmere::updater {

namespace {

HttpProxy proxy_of(const proxy::Route& route) {
  return HttpProxy{proxy::curl_proxy(route), route.username, route.password};
}

}  // namespace

Result<std::optional<HttpProxy>> request_proxy(const std::optional<std::string>& configured,
                                               const shell::ProxyLookup& proxies, const std::string& url) {
  if (configured) {
    if (configured->empty()) return std::optional<HttpProxy>(HttpProxy{});
    // A proxy URI is split like the resolver's; any other text (a bare
    // "host:port") goes to libcurl as it stands, without user information.
    if (auto route = proxy::parse_route(*configured)) return std::optional<HttpProxy>(proxy_of(*route));
    return std::optional<HttpProxy>(HttpProxy{without_userinfo(*configured), "", ""});
  }
  if (!proxies) return std::optional<HttpProxy>();
  const std::vector<proxy::Route> routes = proxy::usable_routes(proxies(url));
  if (routes.empty()) {
    return fail(
        fmt::format("error sending request for url ({}): the system's proxy settings name no proxy that "
                    "can be used",
                    without_userinfo(url)));
  }
  // libcurl takes one proxy per request: the resolver's first usable choice.
  diag("request {} via {}", without_userinfo(url), proxy::describe(routes.front()));
  return std::optional<HttpProxy>(proxy_of(routes.front()));
}

}  // namespace tallowmere::updater
