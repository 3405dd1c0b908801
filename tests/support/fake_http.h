// An HttpClient that answers from a table of canned responses and records
// every request. No network.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/updater/common/http_client.h"

namespace tallowmere::updater::testing {

// The defaults describe a 200 with no headers and no body. If both failures are set,
// `fail_before_head` wins, since get() tests it before it calls any handler.
struct CannedResponse {
  int status = 200;
  HttpHeaders headers;
  std::vector<std::string> pieces;  // the body as delivered
  // Fails before any answer (a connection or TLS error).
  std::optional<std::string> fail_before_head;
  // Fails after the head and the pieces (the body broke off).
  std::optional<std::string> fail_after_body;
};

// One mutex guards the route table and both logs, and it is never held while a caller's handler
// runs.
class FakeHttpClient final : public HttpClient {
 public:
  // Routes match the exact URL string, and a second answer for the same URL replaces the first.
  void answer(const std::string& url, CannedResponse response) {
    std::lock_guard lock(mutex_);
    routes_[url] = std::move(response);
  }

  Status get(const HttpRequest& request, const HeadHandler& on_head, const BodyHandler& on_body) override {
    CannedResponse response;
    {
      std::lock_guard lock(mutex_);
      // Logged before the lookup, so a request for an unknown URL still shows up in requests().
      requests_.push_back(request);
      auto found = routes_.find(request.url);
      if (found == routes_.end())
        return fail("error sending request for url (" + request.url + "): Connection refused");
      // Copied so that the lock can go before the handlers run: a handler may call this client
      // again, and std::mutex is not recursive.
      response = found->second;
    }
    if (response.fail_before_head) return fail(*response.fail_before_head);
    HttpResponseHead head{response.status, response.headers};
    bool wanted = on_head(head);
    {
      std::lock_guard lock(mutex_);
      // Only requests that reach the head are logged here. With three requests of which the second
      // is refused, requests() has three items and body_read() two, so the third request is at
      // index 1.
      body_read_.push_back(wanted);
    }
    if (!wanted) return {};
    for (const auto& piece : response.pieces) {
      // A handler that returns false ends delivery with the same empty Status as a full body, and
      // `fail_after_body` is then not reported.
      if (!on_body(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()))) {
        return {};
      }
    }
    if (response.fail_after_body) return fail(*response.fail_after_body);
    return {};
  }

  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    // Goes through requests(), which takes the lock itself; locking here as well would deadlock.
    for (const auto& r : requests()) out.push_back(r.url);
    return out;
  }
  // Per answered request: whether the caller asked for the body.
  std::vector<bool> body_read() const {
    std::lock_guard lock(mutex_);
    return body_read_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, CannedResponse> routes_;
  std::vector<HttpRequest> requests_;
  std::vector<bool> body_read_;
};

inline CannedResponse respond(int status, HttpHeaders headers = {}, std::vector<std::string> pieces = {}) {
  CannedResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.pieces = std::move(pieces);
  return response;
}

inline HttpRequest request_for(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

inline CannedResponse json_answer(std::string body, int status = 200) {
  CannedResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json"}};
  response.pieces = {std::move(body)};
  return response;
}

}  // namespace tallowmere::updater::testing
