#include "src/navigation/probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "config/origin.h"
#include "lib/diag.h"
#include "lib/url.h"
#include "src/navigation/offline_page.h"

namespace tallowmere::navigation {

namespace {

std::vector<ProbeAddress> resolve_with_getaddrinfo(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return {};
  std::vector<ProbeAddress> addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    ProbeAddress address;
    address.family = a->ai_family;
    address.socktype = a->ai_socktype;
    address.protocol = a->ai_protocol;
    const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
    address.sockaddr.assign(bytes, bytes + a->ai_addrlen);
    char text[NI_MAXHOST] = {};
    if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      address.text = text;
    }
    addresses.push_back(std::move(address));
  }
  freeaddrinfo(found);
  return addresses;
}

// Closes the descriptor on every way out.
struct SocketHolder {
  int fd;
  ~SocketHolder() {
    if (fd >= 0) ::close(fd);
  }
};

bool connect_within(const ProbeAddress& address, std::chrono::milliseconds limit) {
  using SteadyClock = std::chrono::steady_clock;
  const auto deadline = SteadyClock::now() + limit;
  SocketHolder socket{::socket(address.family, address.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol)};
  if (socket.fd < 0) return false;
  const auto* target = reinterpret_cast<const sockaddr*>(address.sockaddr.data());
  if (::connect(socket.fd, target, static_cast<socklen_t>(address.sockaddr.size())) == 0) return true;
  // An interrupted non-blocking connect goes on in the background, like one
  // in progress: both are waited for.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd wait{socket.fd, POLLOUT, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;  // again, with the time that is left
      return false;
    }
    if (ready == 0) continue;  // the deadline check above ends the attempt
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    return error == 0;
  }
}

}  // namespace

ProbeNetwork system_probe_network() { return {resolve_with_getaddrinfo, connect_within}; }

bool probe_reachable(const ProbeNetwork& network, const std::string& host, std::uint16_t port) {
  std::vector<ProbeAddress> addresses = network.resolve(host, port);
  const std::size_t tried = std::min(addresses.size(), kProbeAddressLimit);
  for (std::size_t i = 0; i < tried; ++i) {
    if (network.connect(addresses[i], kProbeAttemptLimit)) return true;
  }
  return false;
}

ConnectivityProbe::ConnectivityProbe(ProbeNetwork network, std::function<void()> on_unreachable)
    : network_(std::move(network)), on_unreachable_(std::move(on_unreachable)) {}

bool ConnectivityProbe::request_start() {
  if (probe_running_.exchange(true)) return false;
  try {
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  } catch (const std::system_error&) {
    // No thread: no probe this time; the next navigation asks again.
    probe_running_.store(false);
    return false;
  }
  return true;
}

void ConnectivityProbe::run() {
  const bool reachable = probe_reachable(network_, config::APP_DOMAIN, kProbePort);
  probe_running_.store(false);
  diag("probe {}:{} -> {}", config::APP_DOMAIN, kProbePort, reachable ? "reachable" : "UNREACHABLE");
  if (!reachable && on_unreachable_) on_unreachable_();
}

void show_offline_page(shell::App& app) {
  auto main = app.window("main");
  if (!main) return;
  auto address = url::Url::parse(offline_page_address());
  if (!address) return;
  ignore(main->navigate(address->href()));
}

}  // namespace tallowmere::navigation
