/*
 * Starts a program with posix_spawnp and blocks until it ends, giving its exit status or an Error.
 * The argument pointers, file actions and environment block are prepared first and must outlive
 * the spawn call. A nonzero exit status is still a successful Result, so callers have to look at
 * the value too.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/child_environment.h"

namespace tallowmere::platform {
namespace {

// posix_spawn's file actions, destroyed however the spawn ends.
struct FileActions {
  posix_spawn_file_actions_t actions;
  bool made = posix_spawn_file_actions_init(&actions) == 0;
  ~FileActions() {
    if (made) posix_spawn_file_actions_destroy(&actions);
  }
};

Error system_error(int error) { return Error(std::system_category().message(error), error); }

}  // namespace

Result<int> run_and_wait(const std::vector<std::string>& argv, ChildStdio stdio) {
  if (argv.empty()) return fail("empty command", EINVAL);
  // The pointers borrow from argv's strings, which must stay unchanged until the spawn. The cast
  // only satisfies the parameter type of posix_spawnp, and the null pushed last ends the list.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  FileActions file_actions;
  if (!file_actions.made) return fail("cannot prepare the child's streams", ENOMEM);
  if (stdio == ChildStdio::NullDevice) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      const int mode = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      // These calls return their error number, so rc and not errno is what gets reported.
      if (int rc = posix_spawn_file_actions_addopen(&file_actions.actions, fd, "/dev/null", mode, 0); rc != 0) {
        return fail(system_error(rc));
      }
    }
  }
  child_environment::Block environment(child_environment::for_started_programs());
  pid_t pid = -1;
  if (int rc = posix_spawnp(&pid, args[0], &file_actions.actions, nullptr, args.data(), environment.data()); rc != 0) {
    return fail(system_error(rc));
  }

  int status = 0;
  // A signal handled in this process can interrupt the wait; without the retry the child would be
  // left unreaped and its status lost.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(system_error(errno));
  }
  if (!WIFEXITED(status)) return fail(argv[0] + " did not exit normally");
  return WEXITSTATUS(status);
}

}  // namespace tallowmere::platform
