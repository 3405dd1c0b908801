// tallowmere-install-helper: the one program of the bundle that the updater
// runs with administrator rights (through /usr/bin/pkexec), when the user may
// not replace the installed bundle. It installs the signed package it is given
// in place of the bundle it lies in; the decisions are in
// services/updater/install/install_as_root.h.
//
// It takes nothing from its environment: the bundle is the folder of its own
// executable, the key the one compiled in. A test build (TALLOWMERE_FAULT_INJECTION)
// kills itself after the step named by TALLOWMERE_FAULT_HELPER_KILL_AT.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/config.h"
#include "services/updater/download/verify.h"
#include "services/updater/install/install_as_root.h"

#if TM_FAULT_INJECTION
#include <csignal>
#include <cstdlib>
#endif

namespace {

using namespace tallowmere;

void add_fault(updater::RootInstallEnvironment& env) {
#if TM_FAULT_INJECTION
  const char* value = std::getenv("TALLOWMERE_FAULT_HELPER_KILL_AT");
  if (value == nullptr) return;
  const auto target = updater::root_step_named(value);
  if (!target) return;
  env.step_done = [target = *target](updater::RootStep step) {
    if (step == target) std::raise(SIGKILL);
  };
#else
  static_cast<void>(env);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  ::umask(022);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = updater::parse_helper_arguments(args);
  if (!parsed.ok()) {
    std::fprintf(stderr, "tallowmere-install-helper: %s\n", parsed.error().message.c_str());
    return 2;
  }
  // The bundle is where this program lies, whatever the caller names.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.is_absolute()) {
    std::fprintf(stderr, "tallowmere-install-helper: cannot tell where it lies: %s\n", ec.message().c_str());
    return 1;
  }

  updater::RootInstallEnvironment env;
  env.owner = 0;
  env.group = 0;
  env.verify = [key = config::app_config().update_public_key()](const updater::PackageSource& package,
                                                                std::string_view signature) {
    return updater::verify_package(package, signature, key);
  };
  env.running_version = config::app_config().version;
  add_fault(env);
  auto installed = updater::install_as_root(self.parent_path(), *parsed, env);
  if (!installed.ok()) {
    std::fprintf(stderr, "tallowmere-install-helper: %s\n", installed.error().message.c_str());
    return 1;
  }
  return 0;
}
