// The privileged replacement of the installed bundle, per platform: used when
// the user may not rename the bundle's folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/update_profile.h"
#include "services/updater/install/install.h"

namespace tallowmere::updater {

// The AppleScript of the macOS privileged move:
//   do shell script "rm -rf '<location>' && mv -f '<extracted>' '<location>'" with administrator privileges
// with each path quoted for the shell and the command escaped for the AppleScript string.
std::string macos_privileged_move_script(const std::filesystem::path& location, const std::filesystem::path& extracted);

// The argument vector of the Linux privileged move: pkexec running /bin/sh with
// a fixed script; the paths are positional arguments, never part of the script.
std::vector<std::string> linux_privileged_move_argv(const std::filesystem::path& location,
                                                    const std::filesystem::path& extracted);

// Runs the profile's privileged move directly and waits for it.
PrivilegedMove default_privileged_move(platform::OsProfile profile);

}  // namespace tallowmere::updater
