// Which proxy a request of the updater goes through.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"
#include "services/updater/common/http_client.h"
#include "shell/proxy_lookup.h"

namespace tallowmere::updater {

// The proxy of a request to `url`: the configured proxy when the settings
// name one; otherwise the first usable entry of the system resolver's answer
// for the url (an address "" for direct), the credentials apart; nullopt when
// there is no resolver (libcurl then reads the proxy variables). Fails when
// the resolver names only proxies that cannot be used, or its lookup failed:
// the request then never goes direct.
Result<std::optional<HttpProxy>> request_proxy(const std::optional<std::string>& configured,
                                               const shell::ProxyLookup& proxies, const std::string& url);

}  // namespace tallowmere::updater
