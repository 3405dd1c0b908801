/*
 * Fetches a package with one GET and returns the whole body as a vector. The two callbacks share
 * local state: the head callback records a refused status or the announced total, the piece
 * callback reports and then stores, and the outcome is worked out from those locals after the
 * exchange.
 */
#include "services/updater/download.h"

#include <algorithm>

#include "services/updater/download_status.h"

namespace tallowmere::updater {

UpdateResult<std::vector<std::uint8_t>> download_package(HttpClient& http, const HttpRequest& request,
                                                          const OnChunk& on_chunk, const OnDownloaded& on_downloaded) {
  std::optional<int> refused_status;
  std::optional<std::uint64_t> total;
  std::vector<std::uint8_t> buffer;

  auto status = http.get(
      request,
      [&](const HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          refused_status = head.status;
          return false;
        }
        if (auto length = find_header(head.headers, "Content-Length")) total = parse_content_length(*length);
        // Capped at 64 MiB, so an announced 10 GiB is not claimed up front; past the cap the
        // vector grows as pieces arrive.
        if (total) buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*total, 64u << 20)));
        return true;
      },
      [&](std::span<const std::uint8_t> piece) {
        if (on_chunk) on_chunk(piece.size(), total);
        buffer.insert(buffer.end(), piece.begin(), piece.end());
      });

  if (!status) return update_fail(UpdateErrorKind::HttpFailure, status.error().message);
  if (refused_status) return update_fail(UpdateErrorKind::DownloadRefused, download_refused_message(*refused_status));
  if (on_downloaded) on_downloaded();
  return buffer;
}

}  // namespace tallowmere::updater
