// Launch at login as each desktop profile defines it: where the registration
// file lives and, byte for byte, what it holds.
//   macOS  ~/Library/LaunchAgents/<name>.plist, a per-user launch agent
//   Linux  $XDG_CONFIG_HOME/autostart/<identifier>.desktop, an XDG autostart entry
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "platform/paths.h"

namespace tallowmere::platform {

// Where the registration file goes.
struct AutostartLocation {
  std::string folder;  // created on enable when missing
  std::string file;    // folder + "/" + file name
  // Whether enable() may create missing parents of the folder. The launch
  // agent folder's parent (~/Library) always exists; on a fresh Linux account
  // the configuration folder itself may be missing.
  bool create_parents = false;
};

// The registration file of this profile. `name` is the application name
// (macOS file name), `identifier` the application identifier (Linux file name).
Result<AutostartLocation> autostart_location(OsProfile profile, const UserEnvironment& env, const std::string& name,
                                             const std::string& identifier);

// The file's text for this profile and program arguments (path first).
std::string autostart_file_text(OsProfile profile, const std::string& name, const std::vector<std::string>& arguments);

// The launch agent property list: twelve lines, no trailing newline. The name
// and arguments are escaped for XML (&, <, >).
std::string launch_agent_plist(const std::string& name, const std::vector<std::string>& arguments);

// An XDG autostart desktop entry that runs the arguments at login.
std::string xdg_autostart_entry(const std::string& name, const std::vector<std::string>& arguments);

// One argument of a desktop entry's Exec key: quoted by the Exec rules
// (double quotes; \ before " ` $ \ inside), % doubled, then escaped as a
// desktop-entry string value (\ as \\, line breaks and tabs as \n \r \t).
std::string desktop_exec_argument(std::string_view argument);

}  // namespace tallowmere::platform
