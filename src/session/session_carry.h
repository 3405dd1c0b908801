// Session cookies carried over the restart after an update. The engine keeps
// cookies without an expiry in memory only, so the restart would sign the
// user out of sites that use them. Just before the restart they are written
// to a file in the user's runtime folder that only the user can read; the next
// start takes them back within a minute and deletes the file. An ordinary
// quit writes nothing: session cookies end with it, as they always did.
//
// The file holds sign-in secrets: it is 0600 in a 0700 folder, its content is
// never logged, and a file that is not a regular file of this user, that
// others may read, or that is older than a minute is refused (and deleted).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/paths.h"
#include "shell/types.h"

namespace tallowmere::session {

// How long after the restart the file is taken back.
inline constexpr std::chrono::seconds kCarryLifetime{60};
// A larger file is not one this program wrote.
inline constexpr std::uint64_t kMaxCarryBytes = 1024 * 1024;

// The file: <runtime folder>/<identifier>/session-cookies.json; nothing when
// there is no runtime folder (then nothing is carried).
std::optional<std::string> carry_file_path(platform::OsProfile profile, const platform::UserEnvironment& env,
                                           const std::string& identifier);

// The cookies as JSON text: {"cookies": [{"name", "value", "domain", "path",
// "secure", "httpOnly", "sameSite"}…]}.
std::string encode_cookies(const std::vector<shell::Cookie>& cookies);
// The cookies of such a text; nothing when it is not one (damaged, another
// form, a cookie without a name or a domain).
std::optional<std::vector<shell::Cookie>> decode_cookies(std::string_view text);

// What the start knows of the file it found, from fstat of the opened file.
struct CarryFileFacts {
  bool regular = false;
  uid_t owner = 0;
  mode_t mode = 0;  // permission bits
  std::chrono::system_clock::time_point modified;
  std::uint64_t size = 0;
};

// Whether the file may be read by user `user` at `now`. The refusals:
//   "not a regular file", "owned by another user", "readable or writable by
//   others", "written more than a minute ago", "written in the future",
//   "too large"
Status judge_carry_file(const CarryFileFacts& facts, uid_t user, std::chrono::system_clock::time_point now);

// Writes the text as the file: its folder is made 0700 when missing, the
// text goes to a fresh 0600 file beside it that is then renamed over the
// path, so that no other reader ever sees a part of it.
Status write_carry_file(const std::string& path, std::string_view text);

// Opens the file without following a link, judges it, reads it and deletes
// it, whether it was accepted or not. Nothing when there is no file; an
// error with the refusal's text when it was refused.
Result<std::optional<std::string>> take_carry_file(const std::string& path, std::chrono::system_clock::time_point now);

}  // namespace tallowmere::session
