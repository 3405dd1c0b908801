/*
 * Streams one GET into a freshly made package file and hands that file to the caller. The
 * callbacks leave a refused status, the announced total or a write error in locals, which are
 * turned into a single result after the exchange.
 */
#include "services/updater/download/download.h"

#include "services/updater/download/download_status.h"

namespace tallowmere::updater {

UpdateResult<PackageFile> download_package(HttpClient& http, const HttpRequest& request,
                                           const std::filesystem::path& folder, const OnChunk& on_chunk,
                                           const OnDownloaded& on_downloaded) {
  // Made before the request, so an unusable folder fails without any network traffic. Each later
  // error return destroys `file`, and the file on disk with it.
  auto file = PackageFile::create(folder);
  if (!file.ok()) return fail(file.error());

  std::optional<int> refused_status;
  std::optional<std::uint64_t> total;
  std::optional<UpdateError> write_error;

  auto status = http.get(
      request,
      [&](const HttpResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
          refused_status = head.status;
          return false;
        }
        if (auto length = find_header(head.headers, "Content-Length")) total = parse_content_length(*length);
        return true;
      },
      [&](std::span<const std::uint8_t> piece) {
        if (on_chunk) on_chunk(piece.size(), total);
        if (auto written = file->append(piece); !written.ok()) {
          write_error = written.error();
          return false;
        }
        return true;
      });

  // Tested first, because stopping the exchange from the piece callback may also make the client
  // report a failure, which would hide the disk error.
  if (write_error) return fail(*write_error);
  if (!status) return update_fail(UpdateErrorKind::HttpFailure, status.error().message);
  if (refused_status) return update_fail(UpdateErrorKind::DownloadRefused, download_refused_message(*refused_status));
  if (on_downloaded) on_downloaded();
  return std::move(*file);
}

}  // namespace tallowmere::updater
