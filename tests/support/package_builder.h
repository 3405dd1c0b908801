// A gzip-compressed tar package built in memory with libarchive's writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tallowmere::reliability {

// Path -> contents; every path gets its parent folders as directory entries.
// Directories are named with a trailing '/' and no contents.
std::vector<std::uint8_t> make_package(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace tallowmere::reliability
