// The updater's HTTP client on the command line, for the end-to-end tests:
// GETs one address with the updater's request settings and prints what came
// back, so that the tests can drive the real client against the stand-in
// origin.
//
//   tm_http_get URL [--low-speed-seconds N]
//
// Prints "status S bytes B" and exits 0, or prints the client's error message
// and exits 1. --low-speed-seconds shortens the stalled-transfer window (the
// updater's is 60 s) so that a test need not wait a minute.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/updater/common/http_client.h"

int main(int argc, char** argv) {
  using namespace tallowmere::updater;
  if (argc < 2) {
    std::fprintf(stderr, "usage: tm_http_get URL [--low-speed-seconds N]\n");
    return 2;
  }
  HttpRequest request;
  request.url = argv[1];
  request.user_agent = "tm_http_get";
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--low-speed-seconds")
      request.low_speed_time = std::chrono::seconds(std::atoi(argv[i + 1]));
  }
  int status = 0;
  std::size_t bytes = 0;
  auto result = make_curl_client()->get(
      request,
      [&](const HttpResponseHead& head) {
        status = head.status;
        return true;
      },
      [&](std::span<const std::uint8_t> piece) {
        bytes += piece.size();
        return true;
      });
  if (!result) {
    std::printf("%s\n", result.error().message.c_str());
    return 1;
  }
  std::printf("status %d bytes %zu\n", status, bytes);
  return 0;
}
