// Where downloads from the app's pages are saved and under which name: the
// user's download folder and a safe base name for whatever the server or the
// page suggests (lib/unique_file.h numbers it when the name is taken).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/paths.h"

namespace tallowmere::platform {

inline constexpr const char* kDefaultDownloadName = "download";

// The suggested name reduced to a name that stays inside the folder and reads
// as what it is: the part after the last "/" or "\", without control
// characters (C0, DEL, C1), bidirectional controls (U+202A..U+202E,
// U+2066..U+2069) and leading dots, cut to 255 bytes on a character
// boundary, without trailing dots and blanks; "download" when nothing is
// left.
std::string safe_base_name(std::string_view suggested);

// The value of one entry ("XDG_DOWNLOAD_DIR") of an xdg user-dirs file: a
// line KEY="VALUE" where VALUE is "$HOME/…" or an absolute path; backslash
// escapes a character. Nothing when the key is absent or its value is neither.
std::optional<std::string> xdg_user_dir_entry(std::string_view file_text, std::string_view key,
                                              const std::string& home);

// The download folder:
//   Linux  the XDG user directory DOWNLOAD (from the text of the user-dirs
//          file, when there is one), else <home>/Downloads
//   macOS  <home>/Downloads
std::string choose_download_folder(OsProfile profile, const std::string& home,
                                   const std::optional<std::string>& user_dirs_text);

// The same for this process: the user-dirs file is $XDG_CONFIG_HOME/user-dirs.dirs.
Result<std::string> download_folder(OsProfile profile, const UserEnvironment& env);

// Removes from the folder the hidden files of unfinished downloads
// ("<kPartialDownloadPrefix>…", lib/unique_file.h) that belong to this
// process's user and whose lock no process holds: a running instance holds
// the lock of each download it is writing, so only those of a process that
// was killed go. A file changed at or after `before` (this process's start)
// stays for the next start: the lock is taken a moment after the file is
// made. The engine's own file beside a download's ("<name>.wkdownload")
// stays while that download's file is held. Links and other kinds of entries
// are never touched. Gives the paths removed; errors are skipped.
std::vector<std::string> remove_abandoned_downloads(const std::string& folder,
                                                    std::chrono::system_clock::time_point before);

}  // namespace tallowmere::platform
