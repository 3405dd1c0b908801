// The package download: one GET, the whole body in memory, every piece
// reported as it arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "services/updater/http_client.h"
#include "services/updater/update_error.h"

namespace tallowmere::updater {

// (piece length, total length when the response announced one)
using OnChunk = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
using OnDownloaded = std::function<void()>;

// GETs the request (no overall timeout is set here: the caller's request
// decides). A status outside 2xx gives DownloadRefused; a failure of the
// exchange gives HttpFailure with the client's message. on_chunk runs for
// every piece; on_downloaded once, after the last one.
UpdateResult<std::vector<std::uint8_t>> download_package(HttpClient& http, const HttpRequest& request,
                                                          const OnChunk& on_chunk, const OnDownloaded& on_downloaded);

}  // namespace tallowmere::updater
