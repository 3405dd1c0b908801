/*
 * Turns the resolver's proxy URIs into Route values and turns routes back into text for logs and
 * libcurl. parse_route looks the scheme up in kSchemes, which supplies the kind and the default
 * port; usable_routes drops the entries it rejects and keeps the order of the others.
 */
#include "lib/proxy_answer.h"

#include "lib/url.h"

namespace tallowmere::proxy {

namespace {

struct Scheme {
  std::string_view name;
  Kind kind;
  std::uint16_t default_port;
};

constexpr Scheme kSchemes[] = {
    {"http", Kind::Http, 80},        {"https", Kind::Https, 443},     {"socks", Kind::Socks5, 1080},
    {"socks5", Kind::Socks5, 1080},  {"socks5h", Kind::Socks5, 1080}, {"socks4a", Kind::Socks4a, 1080},
    {"socks4", Kind::Socks4a, 1080},
};

}  // namespace

std::optional<Route> parse_route(std::string_view uri) {
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  const std::string scheme = parsed->scheme();
  if (scheme == "direct") return Route{Kind::Direct, "", 0, std::string(uri), "", ""};
  for (const auto& known : kSchemes) {
    if (scheme != known.name) continue;
    std::string host = parsed->host();
    // Brackets are removed here so that host is the bare address; curl_proxy puts them back.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    return Route{known.kind,
                 std::move(host),
                 parsed->port().value_or(known.default_port),
                 std::string(uri),
                 url::percent_decode(parsed->username()),
                 url::percent_decode(parsed->password())};
  }
  return std::nullopt;
}

std::vector<Route> usable_routes(const std::vector<std::string>& answer) {
  std::vector<Route> routes;
  for (const auto& entry : answer) {
    if (auto route = parse_route(entry)) routes.push_back(std::move(*route));
  }
  return routes;
}

Route direct_route() { return Route{Kind::Direct, "", 0, "direct://", "", ""}; }

std::string describe(const Route& route) {
  if (route.kind == Kind::Direct) return "direct";
  return route.uri.substr(0, route.uri.find(':')) + " " + route.host + ":" + std::to_string(route.port);
}

std::string curl_proxy(const Route& route) {
  if (route.kind == Kind::Direct) return "";
  const std::string scheme = route.kind == Kind::Socks5 ? "socks5h" : route.uri.substr(0, route.uri.find(':'));
  const bool ipv6 = route.host.find(':') != std::string::npos;
  return scheme + "://" + (ipv6 ? "[" + route.host + "]" : route.host) + ":" + std::to_string(route.port);
}

}  // namespace tallowmere::proxy
