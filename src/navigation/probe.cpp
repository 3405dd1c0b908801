#include "src/navigation/probe.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/origin.h"
#include "lib/diag.h"
#include "lib/proxy_answer.h"
#include "lib/thread_name.h"
#include "lib/url.h"
#include "src/navigation/offline_page.h"
#include "src/navigation/probe_handshake.h"

namespace tallowmere::navigation {

namespace {

// The address the proxy lookup is asked about: the origin.
std::string origin_address(const std::string& host, std::uint16_t port) {
  return port == 443 ? fmt::format("https://{}/", host) : fmt::format("https://{}:{}/", host, port);
}

bool route_reaches(const ProbeNetwork& network, const proxy::Route& route, const std::string& host,
                   std::uint16_t port) {
  const bool direct = route.kind == proxy::Kind::Direct;
  std::vector<ProbeAddress> addresses = direct ? network.resolve(host, port) : network.resolve(route.host, route.port);
  const std::size_t tried = std::min(addresses.size(), kProbeAddressLimit);
  for (std::size_t i = 0; i < tried; ++i) {
    std::unique_ptr<ProbeStream> stream = network.connect(addresses[i], kProbeAttemptLimit);
    if (!stream) continue;
    if (direct) return true;
    // The proxy's answer gets the same limit as the connection.
    const ProbeDeadline deadline = std::chrono::steady_clock::now() + kProbeAttemptLimit;
    if (proxy_grants_connection(route, *stream, host, port, deadline)) return true;
  }
  return false;
}

}  // namespace

bool probe_reachable(const ProbeNetwork& network, const std::string& host, std::uint16_t port) {
  // The routes in the resolver's order; a later one is the fallback of an
  // earlier one, as in the web engine's connections. An answer with no route
  // that can be used (or a failed lookup) is no way out: never direct then.
  const std::vector<proxy::Route> routes = network.proxies
                                               ? proxy::usable_routes(network.proxies(origin_address(host, port)))
                                               : std::vector<proxy::Route>{proxy::direct_route()};
  if (routes.empty()) diag("probe: the proxy answer names no proxy that can be used");
  for (const auto& route : routes) {
    diag("probe via {}", proxy::describe(route));
    if (route_reaches(network, route, host, port)) return true;
  }
  return false;
}

ConnectivityProbe::ConnectivityProbe(shell::TaskRuntime& tasks, ProbeNetwork network,
                                     std::function<void()> on_unreachable)
    : tasks_(tasks), network_(std::move(network)), on_unreachable_(std::move(on_unreachable)) {}

bool ConnectivityProbe::request_start() {
  if (probe_running_.exchange(true)) return false;
  const bool started = tasks_.spawn([self = shared_from_this()] {
    name_this_thread(kProbeThreadName);
    self->run();
  });
  // No thread: no probe this time; the next navigation asks again.
  if (!started) probe_running_.store(false);
  return started;
}

void ConnectivityProbe::run() {
  const bool reachable = probe_reachable(network_, config::APP_DOMAIN, kProbePort);
  probe_running_.store(false);
  diag("probe {}:{} -> {}", config::APP_DOMAIN, kProbePort, reachable ? "reachable" : "UNREACHABLE");
  // A probe cut short by the exit says nothing about the network.
  if (!reachable && on_unreachable_ && !tasks_.shutting_down()) on_unreachable_();
}

void show_offline_page(shell::App& app) {
  auto main = app.window("main");
  if (!main) return;
  auto address = url::Url::parse(offline_page_address());
  if (!address) return;
  ignore(main->navigate(address->href()));
}

}  // namespace tallowmere::navigation
