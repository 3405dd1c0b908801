#include "services/updater/install/install_privileged.h"

#include <fmt/format.h>

#include "lib/diag.h"
#include "platform/spawn.h"

namespace tallowmere::updater {
namespace {

// Single quotes keep every character literal in sh; a quote itself is closed,
// escaped and reopened.
std::string shell_quote(std::string_view text) {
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

Status run_privileged(const std::vector<std::string>& argv) {
  auto exit = platform::run_and_wait(argv);
  if (!exit.ok()) return fail(exit.error());
  if (*exit != 0) return fail(fmt::format("{} exited with status {}", argv[0], *exit));
  return {};
}

}  // namespace

std::string macos_privileged_move_script(const std::filesystem::path& location,
                                         const std::filesystem::path& extracted) {
  const std::string command = fmt::format("rm -rf {} && mv -f {} {}", shell_quote(location.native()),
                                          shell_quote(extracted.native()), shell_quote(location.native()));
  return fmt::format("do shell script \"{}\" with administrator privileges", applescript_escape(command));
}

std::vector<std::string> linux_privileged_move_argv(const std::filesystem::path& location,
                                                    const std::filesystem::path& extracted) {
  return {"pkexec",          "/bin/sh",         "-c", "rm -rf -- \"$1\" && mv -f -- \"$2\" \"$1\"", "sh",
          location.native(), extracted.native()};
}

PrivilegedMove default_privileged_move(platform::OsProfile profile) {
  if (profile == platform::OsProfile::MacOS) {
    return [](const std::filesystem::path& location, const std::filesystem::path& extracted) {
      return run_privileged({"/usr/bin/osascript", "-e", macos_privileged_move_script(location, extracted)});
    };
  }
  return [](const std::filesystem::path& location, const std::filesystem::path& extracted) {
    return run_privileged(linux_privileged_move_argv(location, extracted));
  };
}

}  // namespace tallowmere::updater
