// Asking a proxy to reach the hosted domain: the HTTP CONNECT request and the
// SOCKS5 / SOCKS4a connect requests, and how their answers read. Only the
// proxy's consent is asked for; nothing is sent through the tunnel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/proxy_answer.h"
#include "src/navigation/probe_stream.h"

namespace tallowmere::navigation {

// "CONNECT host:port HTTP/1.1" with its Host header, and Basic credentials
// for the proxy when the route carries a user name.
std::string http_connect_request(const proxy::Route& route, const std::string& host, std::uint16_t port);

enum class ProxyAnswer { Incomplete, Accepted, Refused };

// The start of an HTTP proxy's answer: Accepted for a 2xx status line,
// Refused for any other status or bytes that are not an HTTP status line,
// Incomplete while the status line has not fully arrived.
ProxyAnswer read_http_connect_answer(std::string_view received);

// Asks the proxy of the route, at the other end of the stream, for a
// connection to host:port in the way of its kind, all before the deadline
// (SOCKS5 offers the route's user name and password when it has them). True
// when the proxy grants it. A Direct route needs no question; an Https route
// (a proxy behind TLS) is not asked either: the established connection to it
// counts.
bool proxy_grants_connection(const proxy::Route& route, ProbeStream& stream, const std::string& host,
                             std::uint16_t port, ProbeDeadline deadline);

}  // namespace tallowmere::navigation
