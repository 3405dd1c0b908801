// The user's folders as each desktop profile defines them: the home folder,
// the per-user configuration folder and the folder of the window-state file.
// The lookups of the environment and the user database are injected so that
// the rules can be tested without touching the process environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lib/result.h"
#include "platform/os_profile.h"

namespace tallowmere::platform {

// Where the folder rules read the process's surroundings from.
struct UserEnvironment {
  // The value of an environment variable, or nothing when it is not set.
  std::function<std::optional<std::string>(const char* name)> variable;
  // The home folder of the current user in the user database, or nothing.
  std::function<std::optional<std::string>()> database_home;

  // The real environment and user database of this process.
  static UserEnvironment process();
};

// "HOME" when set and not empty, else the user database's home folder.
Result<std::string> home_folder(const UserEnvironment& env);

// The base folder of per-user configuration on Linux: $XDG_CONFIG_HOME when
// it is an absolute path, else <home>/.config (the XDG base-directory rule:
// unset, empty and relative values are ignored).
Result<std::string> config_home(const UserEnvironment& env);

// The folder of the window-state file:
//   macOS  <home>/Library/Application Support/<identifier>
//   Linux  <config home>/<identifier>
Result<std::string> app_data_folder(OsProfile profile, const UserEnvironment& env, const std::string& identifier);

// The user's runtime folder on Linux: $XDG_RUNTIME_DIR when it is an
// absolute path (the session makes it, owned by the user, mode 0700, emptied
// at logout); nothing otherwise and on macOS, which has no such folder.
std::optional<std::string> runtime_folder(OsProfile profile, const UserEnvironment& env);

// The text of the home-folder failure shared by every caller.
inline constexpr const char* kNoHomeFolder =
    "the home folder could not be determined (HOME is not set and the user database has no entry)";

}  // namespace tallowmere::platform
