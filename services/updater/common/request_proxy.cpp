#include "services/updater/common/request_proxy.h"

#include "lib/diag.h"
#include "lib/proxy_answer.h"

namespace tallowmere::updater {

std::optional<std::string> request_proxy(const std::optional<std::string>& configured,
                                         const shell::ProxyLookup& proxies, const std::string& url) {
  if (configured) return configured;
  if (!proxies) return std::nullopt;
  // libcurl takes one proxy per request: the resolver's first usable choice.
  const proxy::Route route = proxy::usable_routes(proxies(url)).front();
  diag("request {} via {}", url, proxy::describe(route));
  return proxy::curl_proxy(route);
}

}  // namespace tallowmere::updater
