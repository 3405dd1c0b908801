/*
 * Keeps launch at login as one file on disk, with no state of its own beyond the settings.
 * Enabling, disabling and querying each ask the platform layer afresh where that file lies, so
 * they agree as long as the profile, environment, name and identifier stay the same. The
 * executable's path is resolved when the service is made, and a failure there is held in the
 * settings until init or enable reports it. Page commands are mapped onto the same three
 * operations.
 */
#include "services/autostart/autostart_service.h"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/user_files.h"

namespace tallowmere::autostart {

Result<std::string> running_executable_path() {
  // With a null buffer realpath allocates the result with malloc, so it is owned with free as its
  // deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath("/proc/self/exe", nullptr), &std::free);
  if (!resolved)
    return fail(
        fmt::format("the path of the running executable could not be resolved: {}", platform::os_error_text(errno)),
        errno);
  return std::string(resolved.get());
}

std::unique_ptr<AutostartService> make_autostart_service(std::string app_name, std::string identifier) {
  AutostartSettings settings;
  settings.app_name = std::move(app_name);
  settings.identifier = std::move(identifier);
  // A failure is stored, not raised, so construction still succeeds. The fields not set here keep
  // their defaults: the host's profile, the process's environment and no extra arguments.
  settings.app_path = running_executable_path();
  return std::make_unique<AutostartService>(std::move(settings));
}

Status AutostartService::init(shell::App&) {
  // Reporting the stored error here makes a missing path show at startup and not first when a user
  // enables the feature.
  if (!settings_.app_path) return fail(settings_.app_path.error());
  return {};
}

Status AutostartService::enable() {
  if (!settings_.app_path) return fail(settings_.app_path.error());
  const std::string& path = *settings_.app_path;
  if (!platform::path_exists(path)) return fail(fmt::format("app path doesn't exist: {}", path));
  if (path.empty() || path.front() != '/') return fail(fmt::format("app path is not absolute: {}", path));
  auto where =
      platform::autostart_location(settings_.profile, settings_.environment, settings_.app_name, settings_.identifier);
  if (!where) return fail(where.error());
  // The folder is made only when absent, and its parents only when the location asks for that; a
  // failure ends the call before a file is written.
  if (!platform::path_exists(where->folder)) {
    if (auto made = platform::make_folder(where->folder, where->create_parents); !made) return made;
  }
  // The program's path comes first, then the extra arguments in their order, as in a command line.
  std::vector<std::string> arguments{path};
  arguments.insert(arguments.end(), settings_.extra_arguments.begin(), settings_.extra_arguments.end());
  auto written = platform::write_whole_file(
      where->file, platform::autostart_file_text(settings_.profile, settings_.app_name, arguments));
  if (!written) {
    // A truncated entry starts nothing at login while its existence says it
    // will: an entry that cannot be written whole is removed, and the write's
    // failure is the result.
    ignore(platform::remove_file(where->file));
  }
  return written;
}

Status AutostartService::disable() {
  auto where =
      platform::autostart_location(settings_.profile, settings_.environment, settings_.app_name, settings_.identifier);
  if (!where) return fail(where.error());
  // Removing a missing file would be an error, so this check is what makes disabling twice
  // succeed.
  if (!platform::path_exists(where->file)) return {};
  return platform::remove_file(where->file);
}

Result<bool> AutostartService::is_enabled() {
  auto where =
      platform::autostart_location(settings_.profile, settings_.environment, settings_.app_name, settings_.identifier);
  if (!where) return false;  // no home folder: nothing can be registered
  return platform::path_exists(where->file);
}

std::optional<shell::CommandReply> AutostartService::handle_command(shell::App&, std::string_view command,
                                                                    const std::string&) {
  // The component's page commands; the command grant table admits none of
  // them, so pages never reach this in the shipped program.
  if (command == "enable" || command == "disable") {
    // Both operations give a Status without a value, so they share one reply: the error's message
    // on failure, the text "null" on success.
    auto status = command == "enable" ? enable() : disable();
    if (!status) return shell::CommandReply{false, status.error().message};
    return shell::CommandReply{true, "null"};
  }
  if (command == "is_enabled") {
    auto enabled = is_enabled();
    if (!enabled) return shell::CommandReply{false, enabled.error().message};
    // The answer is sent as the text "true" or "false"; a false state is still a successful reply.
    return shell::CommandReply{true, *enabled ? "true" : "false"};
  }
  // Nothing, unlike a failed reply, says that the command is not one of this component's.
  return std::nullopt;
}

}  // namespace tallowmere::autostart
