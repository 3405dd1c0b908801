// The command grant table: which page commands may be called from which
// window by which kind of page. Data only: the decision taken for a command
// that arrives is the gate's (src/commands/command_admission.h).
//
// The table is compiled in. It grants the sixteen commands of the
// notification component and the bridge's own "close" to the main window, for local pages and for remote
// pages of the hosted origin and its subdomains; every other command is
// refused. The denied map exists for the admit rule and is empty.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/url_pattern.h"

namespace tallowmere::config {

// The commands of the notification component, each "plugin:notification|" + name.
inline constexpr std::array<std::string_view, 16> NOTIFICATION_COMMANDS = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};

// The commands the shell adds to the component for the bridge's Notification
// object, granted as the ones above: "close" withdraws a notification.
inline constexpr std::array<std::string_view, 1> NOTIFICATION_BRIDGE_COMMANDS = {"close"};

enum class PageKind { Local, Remote };

struct GrantEntry {
  PageKind context = PageKind::Local;
  std::optional<UrlPattern> url;      // Remote: the pattern the page's address must match
  std::vector<std::string> windows;   // glob patterns for the calling window's label
  std::vector<std::string> webviews;  // glob patterns for the calling web view's label
  std::optional<std::string> scope;   // unused by this program
};

using CommandGrants = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct CommandGrantTable {
  CommandGrants granted;
  CommandGrants denied;
};

// The table for a hosted domain: every notification command with the four
// entries local/main, local/main, https://<domain>/main, https://*.<domain>/main.
CommandGrantTable make_command_grant_table(std::string_view app_domain);
// The program's table, for APP_DOMAIN. Built once, read-only.
const CommandGrantTable& command_grant_table();

}  // namespace tallowmere::config
