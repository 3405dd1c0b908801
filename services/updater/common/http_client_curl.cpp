// The libcurl implementation of HttpClient.
#include <curl/curl.h>
#include <fmt/format.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "services/updater/common/http_client.h"

namespace tallowmere::updater {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// State shared with the C callbacks of one transfer. The callbacks never let
// an exception through libcurl: they store it and abort the transfer.
struct Transfer {
  CURL* easy = nullptr;
  const HeadHandler* on_head = nullptr;
  const BodyHandler* on_body = nullptr;
  HttpHeaders headers;
  bool head_delivered = false;
  bool stopped_by_caller = false;
  std::string callback_error;

  bool deliver_head() {
    head_delivered = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    HttpResponseHead head{static_cast<int>(status), headers};
    bool wanted = (*on_head)(head);
    if (!wanted) stopped_by_caller = true;
    return wanted;
  }
};

size_t header_callback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  try {
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response of the chain (redirect, 100 Continue): its headers replace the last ones.
      transfer->headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      transfer->headers.push_back(
          {std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
    }
  } catch (const std::exception& e) {
    transfer->callback_error = e.what();
    return 0;
  }
  return size * count;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  try {
    if (!transfer->head_delivered && !transfer->deliver_head()) return 0;
    if (!(*transfer->on_body)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length))) {
      transfer->stopped_by_caller = true;
      return 0;
    }
  } catch (const std::exception& e) {
    transfer->callback_error = e.what();
    return 0;
  }
  return length;
}

class CurlClient final : public HttpClient {
 public:
  CurlClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Status get(const HttpRequest& request, const HeadHandler& on_head, const BodyHandler& on_body) override {
    // Every error text is built from these, never from the request's own
    // address or libcurl's words as they stand: they may carry credentials.
    const std::string shown_url = without_userinfo(request.url);
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
      return fail(fmt::format("error sending request for url ({}): could not start the HTTP client", shown_url));
    CURL* h = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> header_list;
    for (const auto& header : request.headers) {
      auto line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
      if (!grown) return fail(fmt::format("error sending request for url ({}): out of memory", shown_url));
      header_list.release();
      header_list.reset(grown);
    }

    Transfer transfer;
    transfer.easy = h;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;
    char error_buffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // The feed and the package travel over https alone: a redirect to http
    // would let anyone on the network answer for the update server.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name resolution time-outs
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request.accept_invalid_certificates ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, request.accept_invalid_hostnames ? 0L : 2L);
    if (request.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
    if (request.proxy) {
      // The address without credentials; they go apart, decoded, so that a
      // password with any character in it works and no message quotes it.
      curl_easy_setopt(h, CURLOPT_PROXY, request.proxy->address.c_str());
      if (!request.proxy->username.empty() || !request.proxy->password.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy->username.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy->password.c_str());
      }
      // Direct: no proxy variable may send the request elsewhere.
      if (request.proxy->address.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(h);

    if (!transfer.callback_error.empty()) {
      return fail(fmt::format("error reading response body for url ({}): {}", shown_url,
                              without_userinfo(transfer.callback_error)));
    }
    if (code == CURLE_OK) {
      // No body at all (204, or an empty one): the head has not been seen yet.
      if (!transfer.head_delivered) {
        try {
          transfer.deliver_head();
        } catch (const std::exception& e) {
          return fail(fmt::format("error reading response for url ({}): {}", shown_url, without_userinfo(e.what())));
        }
      }
      return {};
    }
    if (code == CURLE_WRITE_ERROR && transfer.stopped_by_caller) return {};

    // libcurl quotes a proxy or an address it could not read whole.
    const std::string detail = without_userinfo(error_buffer[0] != '\0' ? std::string_view(error_buffer)
                                                                        : std::string_view(curl_easy_strerror(code)));
    if (transfer.head_delivered) {
      return fail(fmt::format("error reading response body for url ({}): {}", shown_url, detail));
    }
    return fail(fmt::format("error sending request for url ({}): {}", shown_url, detail));
  }
};

}  // namespace

std::shared_ptr<HttpClient> make_curl_client() { return std::make_shared<CurlClient>(); }

}  // namespace tallowmere::updater
