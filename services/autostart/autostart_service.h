// Launch at login: a registration file that asks the desktop to start the
// program when the user logs in (a launch agent on macOS, an XDG autostart
// entry on Linux). Enabling writes the file, disabling removes it, and the
// state is whether the file exists. Nothing is started or loaded now.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "platform/autostart_profile.h"
#include "platform/paths.h"
#include "shell/app.h"

namespace tallowmere::autostart {

struct AutostartSettings {
  std::string app_name;                          // the product name
  std::string identifier;                        // the application identifier (Linux file name)
  Result<std::string> app_path = std::string();  // absolute, links resolved; an error ends the build
  std::vector<std::string> extra_arguments;
  platform::OsProfile profile = platform::host_profile();
  platform::UserEnvironment environment = platform::UserEnvironment::process();
};

// The running executable's path, absolute with every symbolic link resolved.
Result<std::string> running_executable_path();

class AutostartService final : public shell::Service {
 public:
  explicit AutostartService(AutostartSettings settings) : settings_(std::move(settings)) {}

  std::string_view name() const override { return "autostart"; }
  // Fails when the application path could not be determined.
  Status init(shell::App& app) override;
  std::optional<shell::CommandReply> handle_command(shell::App& app, std::string_view command,
                                                    const std::string& args_json) override;

  // Writes the registration file. Errors: "app path doesn't exist: {}",
  // "app path is not absolute: {}", or the operating system's text.
  Status enable();
  // Removes the registration file; success when there is none.
  Status disable();
  // Whether the registration file exists; false when it cannot be examined
  // (no home folder included). Never an error in this mechanism.
  Result<bool> is_enabled();

  const AutostartSettings& settings() const { return settings_; }

 private:
  AutostartSettings settings_;
};

// The component as the program registers it: launch-agent mode, no extra
// arguments, the running executable, the host's profile and environment.
std::unique_ptr<AutostartService> make_autostart_service(std::string app_name, std::string identifier);

}  // namespace tallowmere::autostart
