// Putting a finished file in place under a name that is not taken yet:
// "report.csv", else "report (1).csv", "report (2).csv", … never replacing
// a file that is there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tallowmere {

// The hidden name prefix of a download's file in the download folder while it
// is being written ("<prefix>XXXXXX"); the writer holds an flock on the file
// until the download ends (lib/file_lock.h), so that the clean-up of a later
// start removes only those of a killed process. The engine's own file for the
// bytes, "<that name>.wkdownload", is not locked: it belongs to the download
// whose locked file its name starts with.
inline constexpr std::string_view kPartialDownloadPrefix = ".tallowmere-download-";

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The longest prefix of at most `limit` bytes that does not split a UTF-8
// character (a stray byte counts as one character).
std::string utf8_prefix(std::string_view text, std::size_t limit);

// The bytes of the stem a numbered name keeps at least (when the stem has
// them), however long the extension.
inline constexpr std::size_t kNumberedStemBytes = 16;

// The name with a number: 0 gives the name itself, 1 "report (1).csv", 2
// "report (2).csv"; the number goes before the last extension (a dot that
// does not start the name). The result fits in 255 bytes: the stem is
// shortened, and an extension too long to leave room for the number and
// kNumberedStemBytes of the stem is shortened first (on character
// boundaries).
std::string numbered_name(const std::string& name, unsigned number);

// Moves the finished file at `temp_path` into `folder` under `name`, or the
// first free numbered form of it, without ever replacing a file that is
// there. Returns the path it now has. The temporary file must be in the same
// file system (the same folder). Errors carry the operating system's text.
Result<std::string> publish_without_replacing(const std::string& temp_path, const std::string& folder,
                                              const std::string& name);

}  // namespace tallowmere
