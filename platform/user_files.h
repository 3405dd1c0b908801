// The small file operations of the per-user files (window state, launch at
// login): written whole in place, permission bits 0666 for files and 0777 for
// folders before the user's file-creation mask. Errors carry the operating
// system's text.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace tallowmere::platform {

// Creates or truncates the file and writes the whole text, repeating short
// writes and interrupted calls.
Status write_whole_file(const std::string& path, std::string_view text);

// Creates the folder when it is missing; with `parents`, its missing parents
// too. An existing folder is success.
Status make_folder(const std::string& path, bool parents);

// Whether something exists at the path (it can be examined).
bool path_exists(const std::string& path);

// Removes the file.
Status remove_file(const std::string& path);

// The text of an errno value.
std::string os_error_text(int error);

}  // namespace tallowmere::platform
