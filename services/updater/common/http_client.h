// The HTTP client the updater talks through: one GET at a time, with the
// response head handed over before any of the body so that a caller can stop
// early (a 204 or an error status needs no body), and the body streamed piece
// by piece as the network delivers it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tallowmere::updater {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first header of this name (names compare without regard to case).
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// A transfer that delivers fewer than kLowSpeedBytes in kLowSpeedTime ends
// with an error: there is no overall limit on a download, and a connection
// that stops delivering must not hold an update pass forever.
inline constexpr long kLowSpeedBytes = 1024;
inline constexpr std::chrono::seconds kLowSpeedTime{60};

// The proxy a request goes through. libcurl gets the address and the
// credentials apart, so that no text of its own (an error message quotes a
// proxy it cannot read whole) carries the credentials.
struct HttpProxy {
  std::string address;   // "scheme://host:port"; "" for none at all, whatever the environment says
  std::string username;  // decoded; "" for none
  std::string password;  // decoded
  bool operator==(const HttpProxy&) const = default;
};

// text with the user information of every address in it taken out
// ("http://user:secret@proxy:3128" becomes "http://proxy:3128"): error texts
// are built from it and may be shown.
std::string without_userinfo(std::string_view text);

struct HttpRequest {
  std::string url;
  HttpHeaders headers;
  std::string user_agent;
  // The whole exchange, body included; nullopt: no overall limit.
  std::optional<std::chrono::milliseconds> timeout;
  // The stalled-transfer limit: fewer than low_speed_bytes per second on
  // average over low_speed_time ends the exchange.
  long low_speed_bytes = kLowSpeedBytes;
  std::chrono::seconds low_speed_time = kLowSpeedTime;
  bool accept_invalid_certificates = false;
  bool accept_invalid_hostnames = false;
  // Whether redirects (to https only) are followed; without, a redirect is
  // the final response.
  bool follow_redirects = true;
  // When set the request goes through this proxy (an empty address: none at
  // all); otherwise the usual proxy environment variables apply.
  std::optional<HttpProxy> proxy;
};

struct HttpResponseHead {
  int status = 0;
  HttpHeaders headers;  // of the final response (after redirects)
};

// Called once with the final response head, before any body. Returning false
// ends the exchange without reading the body; get() then still succeeds.
using HeadHandler = std::function<bool(const HttpResponseHead&)>;
// Called for every piece of the body, in order. Returning false ends the
// exchange without reading the rest; get() then still succeeds (the caller
// knows why it stopped).
using BodyHandler = std::function<bool(std::span<const std::uint8_t>)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Performs a GET. The error carries the client's own message (resolution,
  // connection, TLS, time-out, or a failure while the body was read).
  virtual Status get(const HttpRequest& request, const HeadHandler& on_head, const BodyHandler& on_body) = 0;
};

// The libcurl client: https only, redirects included (a redirect to any other
// scheme fails the request); TLS verified against the system trust store
// unless a request's switches say otherwise; proxies from the environment;
// redirects followed; stalled transfers ended.
std::shared_ptr<HttpClient> make_curl_client();

}  // namespace tallowmere::updater
