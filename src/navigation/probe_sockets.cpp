// The probe's network as the operating system provides it: getaddrinfo and
// non-blocking TCP sockets waited for with poll.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/navigation/probe.h"

namespace tallowmere::navigation {

namespace {

using SteadyClock = std::chrono::steady_clock;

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

// Waits until the descriptor is ready for `events` or the deadline passes;
// false at once when the stop descriptor becomes readable (poll ignores a
// negative one). Interrupted waits go on with the time that is left.
bool wait_ready(int fd, short events, ProbeDeadline deadline, int stop) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd waits[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    const int ready = ::poll(waits, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (waits[1].revents != 0) return false;
    if (ready > 0) return true;
  }
}

class SocketStream final : public ProbeStream {
 public:
  SocketStream(int fd, int stop) : socket_{fd}, stop_(stop) {}

  bool send(std::string_view data, ProbeDeadline deadline) override {
    while (!data.empty()) {
      const ssize_t sent = ::send(socket_.fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        data.remove_prefix(static_cast<std::size_t>(sent));
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_ready(socket_.fd, POLLOUT, deadline, stop_)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  std::string receive(ProbeDeadline deadline) override {
    for (;;) {
      char buffer[4096];
      const ssize_t got = ::recv(socket_.fd, buffer, sizeof buffer, 0);
      if (got > 0) return std::string(buffer, static_cast<std::size_t>(got));
      if (got == 0) return {};
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return {};
      if (!wait_ready(socket_.fd, POLLIN, deadline, stop_)) return {};
    }
  }

 private:
  SocketHolder socket_;
  int stop_;
};

std::unique_ptr<ProbeStream> connect_within(const ProbeAddress& address, std::chrono::milliseconds limit, int stop) {
  const auto deadline = SteadyClock::now() + limit;
  SocketHolder socket{::socket(address.family, address.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol)};
  if (socket.fd < 0) return nullptr;
  const auto* target = reinterpret_cast<const sockaddr*>(address.sockaddr.data());
  if (::connect(socket.fd, target, static_cast<socklen_t>(address.sockaddr.size())) != 0) {
    // An interrupted non-blocking connect goes on in the background, like one
    // in progress: both are waited for.
    if (errno != EINPROGRESS && errno != EINTR) return nullptr;
    if (!wait_ready(socket.fd, POLLOUT, deadline, stop)) return nullptr;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return nullptr;
  }
  auto stream = std::make_unique<SocketStream>(socket.fd, stop);
  socket.fd = -1;  // the stream owns it now
  return stream;
}

}  // namespace

ProbeNetwork system_probe_network(shell::ProxyLookup proxies, int stop_descriptor) {
  // Name resolution cannot be cut short; the resolver's own time limits bound it.
  return {std::move(proxies), resolve_with_getaddrinfo,
          [stop_descriptor](const ProbeAddress& address, std::chrono::milliseconds limit) {
            return connect_within(address, limit, stop_descriptor);
          }};
}

}  // namespace tallowmere::navigation
