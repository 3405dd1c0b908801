// Unpacking an update package (gzip-compressed tar: ustar, GNU long names, PAX)
// from memory or from a file into a directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "services/updater/common/package_source.h"
#include "services/updater/common/update_error.h"

namespace tallowmere::updater {

// An archive path with its first component (the package's top directory)
// dropped. Empty and "." components are ignored. Gives nothing when only the
// top directory remains; refuses absolute paths and any ".." component.
Result<std::optional<std::string>> strip_top_component(std::string_view archive_path);

// How much a package may make the installer write and read. A package beyond
// any of these is refused before anything is written.
struct ExtractLimits {
  // The sizes of all entries together, and of any single one.
  std::uint64_t max_file_bytes = std::uint64_t{4} << 30;
  std::uint64_t max_entries = 1'000'000;
  // Decompressed bytes that are not entry data, in any one stretch: the
  // headers, long names and PAX records before an entry, and whatever
  // follows the archive's end marker.
  std::uint64_t max_other_bytes = std::uint64_t{8} << 20;
};

// The text of a package that does not start with the gzip magic bytes.
extern const char* const kNotGzip;

// True when the bytes start with the gzip magic (1f 8b).
bool is_gzip(std::span<const std::uint8_t> package);

// Refuses a package that is not gzip-compressed. Checks the whole package first, writing nothing: the gzip trailers
// (CRC and length of every member), the limits, every entry's path and type. Then writes every entry below `target_dir`
// (which must exist): files, directories, symbolic links and hard links, with permission bits (setuid and setgid
// removed) and modification times, never ownership. Entries are written with libarchive's secure extraction checks,
// relative to `target_dir`. The permission bits of the top directory entry, when present, go to `target_dir` itself
// once everything is written; without one it gets 0755. Errors are IoFailure: "damaged gzip data: ...", "package too
// large: more than 4 GiB of file data ...", "package has more than 1000000 entries", "package too large: more than 8
// MiB of data outside its files", "failed to unpack `<entry>` into `<path>`: ...", or the archive reader's message. A
// package in a file is read twice, a piece at a time; a failure to read it gives IoFailure with the system's text.
UpdateResult<void> extract_package(const PackageSource& package, const std::filesystem::path& target_dir,
                                   const ExtractLimits& limits = {});
UpdateResult<void> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& target_dir,
                                   const ExtractLimits& limits = {});

}  // namespace tallowmere::updater
