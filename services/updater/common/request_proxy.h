// Which proxy a request of the updater goes through.
#pragma once

#include <optional>
#include <string>

#include "shell/proxy_lookup.h"

namespace tallowmere::updater {

// The proxy option of a request to `url`: the configured proxy when the
// settings name one; otherwise the first usable entry of the system
// resolver's answer for the url, as libcurl spells it ("" for direct);
// nullopt when there is no resolver (libcurl then reads the proxy variables).
std::optional<std::string> request_proxy(const std::optional<std::string>& configured,
                                         const shell::ProxyLookup& proxies, const std::string& url);

}  // namespace tallowmere::updater
