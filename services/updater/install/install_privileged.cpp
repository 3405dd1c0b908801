/*
 * Builds and runs the commands that replace the bundle with administrator rights. The macOS path
 * packs a shell command into an AppleScript, so its paths pass through two layers of quoting; the
 * Linux path passes a plain argument vector to pkexec after checking the helper. Both end in
 * run_privileged, which waits and turns a non-zero exit status into a failure.
 */
#include "services/updater/install/install_privileged.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/diag.h"
#include "platform/spawn.h"

namespace tallowmere::updater {
namespace {

// Single quotes keep every character literal in sh; a quote itself is closed,
// escaped and reopened.
std::string shell_quote(std::string_view text) {
  // it's becomes 'it'\''s': close the quote, add an escaped one, open again.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// Inside an AppleScript string literal only the backslash and the double quote
// are special.
std::string applescript_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// The argument vector must not be empty, since the failure text names its first element.
Status run_privileged(const std::vector<std::string>& argv) {
  auto exit = platform::run_and_wait(argv);
  if (!exit.ok()) return fail(exit.error());
  if (*exit != 0) return fail(fmt::format("{} exited with status {}", argv[0], *exit));
  return {};
}

}  // namespace

std::string macos_privileged_move_script(const std::filesystem::path& location,
                                         const std::filesystem::path& extracted) {
  // The old bundle has to go first, because mv would put the new one inside an existing directory.
  // The && keeps mv from running when rm fails.
  const std::string command = fmt::format("rm -rf {} && mv -f {} {}", shell_quote(location.native()),
                                          shell_quote(extracted.native()), shell_quote(location.native()));
  // Shell quoting comes first and AppleScript escaping second, the reverse of the order in which
  // the layers are undone: the script's string literal is read before sh sees the command.
  return fmt::format("do shell script \"{}\" with administrator privileges", applescript_escape(command));
}

std::filesystem::path install_helper_path(const std::filesystem::path& location) {
  return location / platform::kInstallHelperFile;
}

std::vector<std::string> linux_privileged_install_argv(const PrivilegedInstallRequest& request) {
  return {"/usr/bin/pkexec",  install_helper_path(request.location).native(),
          "--package",        request.package.file.native(),
          "--signature",      request.package.signature,
          "--expect-version", request.package.version,
          "--program",        request.program_in_bundle.native()};
}

Status check_install_helper(const std::filesystem::path& location) {
  const std::filesystem::path helper = install_helper_path(location);
  struct stat info {};
  // lstat does not follow links, so a helper that is a symbolic link fails the regular-file test
  // below.
  if (::lstat(helper.c_str(), &info) != 0) {
    return fail(fmt::format("the install helper `{}` is missing", helper.string()));
  }
  if (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    return fail(fmt::format("the install helper `{}` is not an executable file", helper.string()));
  }
  // access(2) asks with this process's real user, the one pkexec names.
  if (::access(location.c_str(), W_OK) == 0 || ::access(helper.c_str(), W_OK) == 0) {
    return fail(fmt::format("the install helper `{}` can be changed by this user", helper.string()));
  }
  return {};
}

PrivilegedMove default_privileged_move(platform::OsProfile profile) {
  if (profile != platform::OsProfile::MacOS) {
    return [](const std::filesystem::path&, const std::filesystem::path&) -> Status {
      return fail("no privileged move on this platform: the install helper installs the package");
    };
  }
  return [](const std::filesystem::path& location, const std::filesystem::path& extracted) {
    return run_privileged({"/usr/bin/osascript", "-e", macos_privileged_move_script(location, extracted)});
  };
}

PrivilegedInstall default_privileged_install() {
  return [](const PrivilegedInstallRequest& request) -> Status {
    // The check runs at each install, not when this function object is made, and a refusal is
    // returned before pkexec starts.
    if (auto runnable = check_install_helper(request.location); !runnable.ok()) return runnable;
    return run_privileged(linux_privileged_install_argv(request));
  };
}

}  // namespace tallowmere::updater
