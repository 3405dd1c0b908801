/*
 * Speaks just enough of each proxy protocol to learn whether the proxy will connect to the host.
 * The dispatcher at the end picks a dialogue by the route's kind; each dialogue sends its request,
 * then gathers pieces from the stream until it can judge the answer. A failed send, an empty piece
 * or an unexpected byte all end as a plain false. One deadline is passed through every step, so a
 * dialogue of several rounds gets no extra time.
 */
#include "src/navigation/probe_handshake.h"

#include <fmt/format.h>

#include "lib/base64.h"

namespace tallowmere::navigation {

namespace {

// A status line longer than this is not one a proxy sends.
constexpr std::size_t kStatusLineLimit = 8192;

// Reads until `count` bytes have arrived; false when the stream ends first.
bool receive_at_least(ProbeStream& stream, std::size_t count, std::string& received, ProbeDeadline deadline) {
  // A piece may hold fewer or more bytes than wanted; any surplus stays in received, so callers
  // test positions and not the total size.
  while (received.size() < count) {
    std::string piece = stream.receive(deadline);
    if (piece.empty()) return false;
    received += piece;
  }
  return true;
}

bool http_connect(const proxy::Route& route, ProbeStream& stream, const std::string& host, std::uint16_t port,
                  ProbeDeadline deadline) {
  if (!stream.send(http_connect_request(route, host, port), deadline)) return false;
  std::string received;
  // The first pass sees an empty string, which reads as Incomplete, so the loop goes straight on
  // to receive. Later passes read the whole text again, because a status line may be split between
  // pieces.
  for (;;) {
    switch (read_http_connect_answer(received)) {
      case ProxyAnswer::Accepted:
        return true;
      case ProxyAnswer::Refused:
        return false;
      case ProxyAnswer::Incomplete:
        break;
    }
    std::string piece = stream.receive(deadline);
    if (piece.empty()) return false;
    received += piece;
  }
}

// High byte first, as both SOCKS versions want it: 443 is 0x01BB and becomes the bytes 01 BB.
std::string port_bytes(std::uint16_t port) { return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)}; }

// RFC 1928: no authentication, or RFC 1929 user name and password when the
// route has a user name; then CONNECT with the domain name (the proxy
// resolves it).
bool socks5_connect(const proxy::Route& route, ProbeStream& stream, const std::string& host, std::uint16_t port,
                    ProbeDeadline deadline) {
  // The name goes out behind a single length byte, so 255 is the most it can describe; the user
  // name and password have the same bound.
  if (host.empty() || host.size() > 255) return false;
  const bool credentials = !route.username.empty();
  if (credentials && (route.username.size() > 255 || route.password.size() > 255)) return false;
  // The lengths are given explicitly because the literals contain zero bytes, which would
  // otherwise end the string early. The bytes are the version, the number of methods, then the
  // methods: 0 for none, 2 for a password.
  if (!stream.send(credentials ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3), deadline)) {
    return false;
  }
  std::string method;
  if (!receive_at_least(stream, 2, method, deadline) || method[0] != '\x05') return false;
  // Method 2 counts only if it was offered. Chosen without credentials it falls to the next branch
  // and is refused, as is 0xFF, the proxy's "none acceptable".
  if (method[1] == '\x02' && credentials) {
    std::string login("\x01", 1);
    login += static_cast<char>(route.username.size());
    login += route.username;
    login += static_cast<char>(route.password.size());
    login += route.password;
    if (!stream.send(login, deadline)) return false;
    std::string status;
    if (!receive_at_least(stream, 2, status, deadline) || status[1] != '\x00') return false;
  } else if (method[1] != '\x00') {
    return false;
  }
  std::string request("\x05\x01\x00\x03", 4);
  request += static_cast<char>(host.size());
  request += host;
  request += port_bytes(port);
  if (!stream.send(request, deadline)) return false;
  std::string reply;
  // Version and reply code settle the matter. The bound address that follows is left unread, since
  // the stream is not used as a tunnel afterwards.
  return receive_at_least(stream, 2, reply, deadline) && reply[0] == '\x05' && reply[1] == '\x00';
}

// SOCKS4a: the address 0.0.0.1 and an empty user id, then the domain name.
bool socks4a_connect(ProbeStream& stream, const std::string& host, std::uint16_t port, ProbeDeadline deadline) {
  // A zero byte ends the name in this request, so one inside the host would cut it short.
  if (host.empty() || host.find('\0') != std::string::npos) return false;
  std::string request("\x04\x01", 2);
  request += port_bytes(port);
  request += std::string("\x00\x00\x00\x01\x00", 5);
  request += host;
  request += '\0';
  if (!stream.send(request, deadline)) return false;
  std::string reply;
  // The reply starts with a zero byte, not with version 4; 0x5A is the code for a granted request.
  return receive_at_least(stream, 2, reply, deadline) && reply[0] == '\x00' && reply[1] == '\x5A';
}

}  // namespace

std::string http_connect_request(const proxy::Route& route, const std::string& host, std::uint16_t port) {
  std::string credentials;
  if (!route.username.empty()) {
    credentials =
        fmt::format("Proxy-Authorization: Basic {}\r\n", base64::encode(route.username + ":" + route.password));
  }
  // The credentials bring their own line ending, so the last CRLF is the blank line that closes
  // the header with or without them.
  return fmt::format("CONNECT {0}:{1} HTTP/1.1\r\nHost: {0}:{1}\r\n{2}\r\n", host, port, credentials);
}

ProxyAnswer read_http_connect_answer(std::string_view received) {
  const auto end = received.find('\n');
  // The limit stops a peer that keeps sending without a newline from being read until the
  // deadline.
  if (end == std::string_view::npos) {
    return received.size() > kStatusLineLimit ? ProxyAnswer::Refused : ProxyAnswer::Incomplete;
  }
  // "HTTP/1.1 200 Connection established": the version, one blank, three digits.
  std::string_view line = received.substr(0, end);
  if (line.substr(0, 5) != "HTTP/") return ProxyAnswer::Refused;
  const auto blank = line.find(' ');
  // In "HTTP/1.1 200" the blank is at 8, so the line needs at least 12 characters and the code is
  // at 9 to 11.
  if (blank == std::string_view::npos || line.size() < blank + 4) return ProxyAnswer::Refused;
  std::string_view code = line.substr(blank + 1, 3);
  for (char c : code) {
    if (c < '0' || c > '9') return ProxyAnswer::Refused;
  }
  // The code must end after three digits: "2000" is refused, while a line with no reason text
  // passes.
  if (line.size() > blank + 4 && line[blank + 4] != ' ' && line[blank + 4] != '\r') return ProxyAnswer::Refused;
  return code[0] == '2' ? ProxyAnswer::Accepted : ProxyAnswer::Refused;
}

bool proxy_grants_connection(const proxy::Route& route, ProbeStream& stream, const std::string& host,
                             std::uint16_t port, ProbeDeadline deadline) {
  switch (route.kind) {
    case proxy::Kind::Direct:
    case proxy::Kind::Https:
      return true;
    case proxy::Kind::Http:
      return http_connect(route, stream, host, port, deadline);
    case proxy::Kind::Socks5:
      return socks5_connect(route, stream, host, port, deadline);
    case proxy::Kind::Socks4a:
      return socks4a_connect(stream, host, port, deadline);
  }
  return false;
}

}  // namespace tallowmere::navigation
