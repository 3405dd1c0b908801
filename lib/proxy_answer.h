// Reading the system proxy resolver's answer for an address: a list of proxy
// URIs in the order to try them, such as "direct://", "http://proxy:3128" or
// "socks5://proxy:1080" (the form GIO's GProxyResolver gives).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere::proxy {

enum class Kind {
  Direct,   // no proxy
  Http,     // an HTTP proxy spoken to in plain text (CONNECT for https)
  Https,    // an HTTP proxy behind TLS
  Socks5,   // "socks", "socks5" and "socks5h": the proxy resolves the name
  Socks4a,  // "socks4a" and "socks4"
};

struct Route {
  Kind kind = Kind::Direct;
  std::string host;        // without IPv6 brackets; empty for Direct
  std::uint16_t port = 0;  // the URI's port, else the scheme's usual one
  std::string uri;         // the entry as the resolver gave it
  std::string username;    // the entry's credentials, percent-decoded
  std::string password;
  bool operator==(const Route&) const = default;
};

// One entry of an answer; nullopt for a scheme none of the program's clients
// speaks, or an entry that is not a proxy address.
std::optional<Route> parse_route(std::string_view uri);

// The entries that can be used, in the answer's order. None when the answer
// names only proxies no client here can use, or is empty (the resolver's
// lookup failed): the caller then fails rather than going direct past a
// proxy the desktop may have made mandatory.
std::vector<Route> usable_routes(const std::vector<std::string>& answer);

// The route of a client that has no resolver to ask.
Route direct_route();

// "direct", or the scheme, host and port of the proxy: for diagnostic lines,
// which must not carry the credentials.
std::string describe(const Route& route);

// The proxy option of libcurl for a route, "scheme://host:port" without the
// credentials (they go to libcurl apart): "" for direct (no proxy, whatever
// the environment says); socks5 as "socks5h" so that the proxy resolves the
// name, as the web engine's client does.
std::string curl_proxy(const Route& route);

}  // namespace tallowmere::proxy
