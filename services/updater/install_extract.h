// Unpacking an update package (gzip-compressed tar: ustar, GNU long names, PAX)
// from memory into a directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "services/updater/update_error.h"

namespace tallowmere::updater {

// An archive path with its first component (the package's top directory)
// dropped. Empty and "." components are ignored. Gives nothing when only the
// top directory remains; refuses absolute paths and any ".." component.
Result<std::optional<std::string>> strip_top_component(std::string_view archive_path);

// Writes every entry below `target_dir` (which must exist): files,
// directories, symbolic links and hard links, with permission bits (setuid and
// setgid removed) and modification times, never ownership. Entries are written
// with libarchive's secure extraction checks, relative to `target_dir`. The
// permission bits of the top directory entry, when present, go to
// `target_dir` itself once everything is written; without one it gets 0755.
// Errors are IoFailure with the archive reader's message.
UpdateResult<void> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& target_dir);

}  // namespace tallowmere::updater
