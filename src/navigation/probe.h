// The connectivity probe: a reachability check of the hosted domain's HTTPS
// port as a background task, taking the way the system's proxy settings give
// for the origin (a plain TCP connection, or the proxy's consent to connect).
// When it fails, the main window shows the offline page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/proxy_lookup.h"
#include "shell/task_runtime.h"
#include "src/navigation/probe_stream.h"

namespace tallowmere::navigation {

inline constexpr std::uint16_t kProbePort = 443;
inline constexpr std::size_t kProbeAddressLimit = 3;
inline constexpr std::chrono::seconds kProbeAttemptLimit{5};

// One resolved address, as the resolver returned it.
struct ProbeAddress {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  std::vector<unsigned char> sockaddr;  // the socket address bytes
  std::string text;                     // for diagnostics
};

// The proxy resolver, the name resolver and the connection attempt,
// replaceable in tests.
struct ProbeNetwork {
  // The system's proxies for an address; an empty function: always direct.
  shell::ProxyLookup proxies;
  // The addresses of host:port in the resolver's order; empty when resolution fails.
  std::function<std::vector<ProbeAddress>(const std::string& host, std::uint16_t port)> resolve;
  // The TCP connection to the address when it is established within the
  // limit, else nullptr.
  std::function<std::unique_ptr<ProbeStream>(const ProbeAddress& address, std::chrono::milliseconds limit)> connect;
};

// The given proxy lookup, the operating system's resolver (getaddrinfo) and a
// non-blocking connect waited for with poll. Every wait on a socket also ends
// as soon as stop_descriptor becomes readable (-1: no such descriptor), so an
// application that quits does not wait for a slow network.
ProbeNetwork system_probe_network(shell::ProxyLookup proxies = {}, int stop_descriptor = -1);

// Asks the proxy lookup for the way to https://host (the origin), then tries
// its routes in order until one reaches the host:
// - direct: one of the first three resolved addresses of host, tried in
//   order, accepts a TCP connection within the attempt limit;
// - through a proxy: one of the first three addresses of the proxy accepts a
//   connection within the attempt limit and, asked within the attempt limit
//   again, grants a connection to host:port (HTTP CONNECT with a 2xx answer,
//   or a SOCKS connect).
bool probe_reachable(const ProbeNetwork& network, const std::string& host, std::uint16_t port);

// The start request and the probe task. At most one probe runs at a time.
class ConnectivityProbe : public std::enable_shared_from_this<ConnectivityProbe> {
 public:
  // on_unreachable runs on the probe's task after a failed probe, unless the
  // runtime is shutting down by then. The runtime must outlive the probe.
  ConnectivityProbe(shell::TaskRuntime& tasks, ProbeNetwork network, std::function<void()> on_unreachable);

  // Starts a probe task unless one is running; true when it did. Never waits
  // for the network. The object must be held by a shared_ptr: the task keeps
  // it alive.
  bool request_start();
  bool running() const { return probe_running_.load(); }

 private:
  void run();

  shell::TaskRuntime& tasks_;
  ProbeNetwork network_;
  std::function<void()> on_unreachable_;
  std::atomic<bool> probe_running_{false};
};

// Loads the offline page into the main window's web view; nothing when there
// is no main window. Any thread.
void show_offline_page(shell::App& app);

}  // namespace tallowmere::navigation
