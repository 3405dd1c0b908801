/*
 * Starts a program with this process's environment, blocks until it ends and turns the wait status
 * into an exit code or an error.
 */
#include "services/updater/install_spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace tallowmere::updater {

Result<int> run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("empty command", EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) return fail(std::system_category().message(rc), rc);

  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR repeats it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      int error = errno;
      return fail(std::system_category().message(error), error);
    }
  }
  if (!WIFEXITED(status)) return fail(argv[0] + " did not exit normally");
  return WEXITSTATUS(status);
}

}  // namespace tallowmere::updater
