// The package download: one GET, written piece by piece into a file of its
// own as the network delivers it, every piece reported as it arrives.
//
// The package goes to disk rather than into memory: an update package may be
// hundreds of megabytes, and holding it whole (plus the regrowth of its
// buffer) would cost the application that much memory for the whole update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "services/updater/common/http_client.h"
#include "services/updater/common/update_error.h"
#include "services/updater/download/package_file.h"

namespace tallowmere::updater {

// (piece length, total length when the response announced one)
using OnChunk = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
using OnDownloaded = std::function<void()>;

// GETs the request into a new PackageFile in `folder` (no overall timeout is
// set here: the caller's request decides). A status outside 2xx gives
// DownloadRefused; a failure of the exchange gives HttpFailure with the
// client's message; a folder or file that cannot be made or written gives
// IoFailure with the system's text (a write failure ends the exchange). On
// any error the file is gone again. on_chunk runs for every piece;
// on_downloaded once, after the last one.
UpdateResult<PackageFile> download_package(HttpClient& http, const HttpRequest& request,
                                           const std::filesystem::path& folder, const OnChunk& on_chunk,
                                           const OnDownloaded& on_downloaded);

}  // namespace tallowmere::updater
