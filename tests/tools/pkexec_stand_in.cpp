// Stands in for /usr/bin/pkexec in the end-to-end tests of the privileged
// update. A test installs it setuid root over /usr/bin/pkexec in a mount
// namespace of the app's own; no administrator answers a password prompt
// there, so it authorises every request unless told to dismiss it.
//
// As pkexec does, it takes the program by absolute path, becomes root
// entirely and runs the program in a clean environment that names the calling
// user (PKEXEC_UID); it answers 127 when the program cannot be run. For the
// tests it also
//   - writes its argument vector, one per line, to the file TM_PKEXEC_RECORD names;
//   - answers 126 (the request dismissed) without running anything when
//     TM_PKEXEC_ANSWER is "dismiss";
//   - passes TALLOWMERE_FAULT_HELPER_KILL_AT on to the program.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const uid_t caller = ::getuid();
  if (const char* record = std::getenv("TM_PKEXEC_RECORD")) {
    if (FILE* out = std::fopen(record, "w")) {
      for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
      std::fclose(out);
    }
  }
  if (const char* answer = std::getenv("TM_PKEXEC_ANSWER"); answer && std::strcmp(answer, "dismiss") == 0) {
    std::fprintf(stderr, "Error executing command as another user: Request dismissed\n");
    return 126;
  }
  if (argc < 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "pkexec stand-in: the program must be an absolute path\n");
    return 127;
  }
  std::vector<std::string> variables = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "PKEXEC_UID=" + std::to_string(caller)};
  if (const char* kill_at = std::getenv("TALLOWMERE_FAULT_HELPER_KILL_AT")) {
    variables.push_back(std::string("TALLOWMERE_FAULT_HELPER_KILL_AT=") + kill_at);
  }
  if (::setgroups(0, nullptr) != 0 || ::setgid(0) != 0 || ::setuid(0) != 0) {
    std::perror("pkexec stand-in: cannot become root (is it setuid root?)");
    return 127;
  }
  std::vector<char*> env;
  for (auto& v : variables) env.push_back(v.data());
  env.push_back(nullptr);
  ::execve(argv[1], argv + 1, env.data());
  std::perror("pkexec stand-in: cannot run the program");
  return 127;
}
