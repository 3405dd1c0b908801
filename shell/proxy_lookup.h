// The system's answer to "which proxy for this address": the proxy URIs to
// try, in order ("direct://", "http://host:port", "socks5://host:port"). It
// follows the desktop's proxy settings and the http_proxy, https_proxy and
// no_proxy variables, as the web engine does. A failed lookup answers
// nothing at all (an empty list), never "direct". A lookup may block (a
// configuration script, a settings read): ask it off the interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tallowmere::shell {

using ProxyLookup = std::function<std::vector<std::string>(const std::string& address)>;

}  // namespace tallowmere::shell
