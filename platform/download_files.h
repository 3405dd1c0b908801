// Where downloads from the app's pages are saved and under which names: the
// user's download folder, a safe base name for whatever the server or the
// page suggests, and a final rename that never replaces an existing file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "platform/paths.h"

namespace tallowmere::platform {

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr const char* kDefaultDownloadName = "download";

// The suggested name reduced to a name that stays inside the folder: the part
// after the last "/" or "\", without control characters (C0, DEL, C1) and
// leading dots, cut to 255 bytes on a character boundary; "download" when
// nothing is left.
std::string safe_base_name(std::string_view suggested);

// The name with a number: 0 gives the name itself, 1 "report (1).csv", 2
// "report (2).csv"; the number goes before the last extension (a dot that
// does not start the name). The stem is shortened so that the result still
// fits in 255 bytes.
std::string numbered_name(const std::string& name, unsigned number);

// The value of one entry ("XDG_DOWNLOAD_DIR") of an xdg user-dirs file: a
// line KEY="VALUE" where VALUE is "$HOME/…" or an absolute path; backslash
// escapes a character. Nothing when the key is absent or its value is neither.
std::optional<std::string> xdg_user_dir_entry(std::string_view file_text, std::string_view key, const std::string& home);

// The download folder:
//   Linux  the XDG user directory DOWNLOAD (from the text of the user-dirs
//          file, when there is one), else <home>/Downloads
//   macOS  <home>/Downloads
std::string choose_download_folder(DesktopProfile profile, const std::string& home,
                                   const std::optional<std::string>& user_dirs_text);

// The same for this process: the user-dirs file is $XDG_CONFIG_HOME/user-dirs.dirs.
Result<std::string> download_folder(DesktopProfile profile, const UserEnvironment& env);

// Moves the finished file at `temp_path` into `folder` under `name`, or the
// first free numbered form of it, without ever replacing a file that is
// there. Returns the path it now has. The temporary file must be in the same
// file system (the same folder).
Result<std::string> publish_without_replacing(const std::string& temp_path, const std::string& folder,
                                              const std::string& name);

}  // namespace tallowmere::platform
