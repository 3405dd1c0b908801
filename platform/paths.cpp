/*
 * Works out per-user folders as plain text from an injected environment; none of them is created
 * or checked on disk here. The application's data folder comes from the home folder on macOS and
 * from the configuration base on Linux, which itself falls back to the home folder. When no home
 * folder is found, its error is passed up unchanged by each rule that needed it.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tallowmere::platform {

UserEnvironment UserEnvironment::process() {
  UserEnvironment env;
  env.variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.database_home = []() -> std::optional<std::string> {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, so 16384 bytes is the starting guess; either
    // way it is a hint, not a limit.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    for (;;) {
      int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
      // ERANGE means the entry did not fit. The buffer doubles (16384, 32768, …) until it holds at
      // least 1 MiB; a further ERANGE then ends in nothing instead of growing forever.
      if (rc == ERANGE && buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
      // pw_dir points into the local buffer, so the text must be copied out before that is freed.
      return std::string(found->pw_dir);
    }
  };
  return env;
}

Result<std::string> home_folder(const UserEnvironment& env) {
  // Calling an empty std::function throws, so a lookup that was not supplied is passed over.
  if (env.variable) {
    if (auto home = env.variable("HOME"); home && !home->empty()) return *home;
  }
  if (env.database_home) {
    if (auto home = env.database_home(); home && !home->empty()) return *home;
  }
  return fail(kNoHomeFolder);
}

Result<std::string> config_home(const UserEnvironment& env) {
  if (env.variable) {
    if (auto xdg = env.variable("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return *xdg;
  }
  auto home = home_folder(env);
  if (!home) return fail(home.error());
  return *home + "/.config";
}

Result<std::string> app_data_folder(OsProfile profile, const UserEnvironment& env, const std::string& identifier) {
  if (profile == OsProfile::MacOS) {
    auto home = home_folder(env);
    if (!home) return fail(home.error());
    return *home + "/Library/Application Support/" + identifier;
  }
  auto base = config_home(env);
  if (!base) return fail(base.error());
  return *base + "/" + identifier;
}

std::optional<std::string> runtime_folder(OsProfile profile, const UserEnvironment& env) {
  if (profile != OsProfile::Linux || !env.variable) return std::nullopt;
  auto folder = env.variable("XDG_RUNTIME_DIR");
  if (!folder || folder->empty() || folder->front() != '/') return std::nullopt;
  return *folder;
}

}  // namespace tallowmere::platform
