// The privileged replacement of the installed bundle, per platform: used when
// the user may not replace the bundle. macOS moves the unpacked bundle in with
// an AppleScript run with administrator privileges; Linux runs the installed
// bundle's install helper through pkexec, which installs the package itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"
#include "platform/update_profile.h"
#include "services/updater/install/install.h"

namespace tallowmere::updater {

// The AppleScript of the macOS privileged move:
//   do shell script "rm -rf '<location>' && mv -f '<extracted>' '<location>'" with administrator privileges
// with each path quoted for the shell and the command escaped for the AppleScript string.
std::string macos_privileged_move_script(const std::filesystem::path& location, const std::filesystem::path& extracted);

// The install helper of the bundle at `location`: <location>/tallowmere-install-helper.
std::filesystem::path install_helper_path(const std::filesystem::path& location);

// The argument vector of the Linux privileged install: /usr/bin/pkexec running
// the install helper of the installed bundle by its absolute path, with
//   --package <file> --signature <Base64> --expect-version <version> --program <path in bundle>
// Each value is an argument of its own; nothing is read by a shell.
std::vector<std::string> linux_privileged_install_argv(const PrivilegedInstallRequest& request);

// Whether the helper of the bundle at `location` may be run with administrator
// rights: a regular executable file that this user can change neither itself
// nor through its folder (root would otherwise run a program of this user's).
// Errors: "the install helper `<path>` is missing", "the install helper `<path>`
// is not an executable file", "the install helper `<path>` can be changed by
// this user".
Status check_install_helper(const std::filesystem::path& location);

// macOS: runs the AppleScript through /usr/bin/osascript and waits for it.
// Linux: none (the bundle goes through the privileged install).
PrivilegedMove default_privileged_move(platform::OsProfile profile);

// Linux: checks the helper, then runs linux_privileged_install_argv and waits
// for it; any exit status but 0 is a failure.
PrivilegedInstall default_privileged_install();

}  // namespace tallowmere::updater
