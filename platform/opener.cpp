#include "platform/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "lib/diag.h"
#include "lib/url.h"

extern char** environ;

namespace tallowmere::platform {

OpenerProfile host_opener_profile() {
#if defined(__APPLE__)
  return OpenerProfile::MacOS;
#else
  return OpenerProfile::Linux;
#endif
}

std::optional<std::string> externally_openable(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return std::nullopt;
  const std::string scheme = parsed->scheme();
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" || scheme == "sms") {
    return parsed->href();
  }
  return std::nullopt;
}

std::vector<std::string> opener_command(OpenerProfile profile, const std::string& address) {
  if (profile == OpenerProfile::MacOS) return {"/usr/bin/open", "--", address};
  // xdg-open takes no options after its first argument and the address always
  // begins with its scheme, so it can never be read as an option.
  return {"xdg-open", address};
}

int run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::vector<std::string>> external_open_command(const std::string& address) {
  auto serialised = externally_openable(address);
  if (!serialised) return std::nullopt;
  return opener_command(host_opener_profile(), *serialised);
}

}  // namespace tallowmere::platform
