// The command grant table: which page commands may be called from which
// window by which kind of page, and the decision taken for every command that
// arrives on the command channel.
//
// The table is compiled in. It grants the sixteen commands of the
// notification component to the main window, for local pages and for remote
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
#include "lib/url.h"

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

// What makes a page local.
struct LocalContent {
  // The scheme and host under which the shell serves built-in content, when
  // it serves any. This build serves none: the web view shows only the hosted
  // origin and the offline page, which is a data: address.
  std::optional<std::string> own_content_scheme;
  std::optional<std::string> own_content_host;
  // The content base URL; its origin is local.
  std::string content_base_url;
  // Custom schemes whose content the shell serves itself. None in this build;
  // the deep-link scheme is opened by the operating system with the program,
  // never loaded as a page.
  std::vector<std::string> custom_schemes;
};

LocalContent local_content(const Config& config);

struct CallingPage {
  PageKind kind = PageKind::Remote;
  std::optional<url::Url> address;  // nothing when the address does not parse
};

// Local when the page has the shell's own content scheme and host, lies on
// the content base URL's origin (scheme, host and port; a default port equals
// an absent one) or has a registered custom scheme; remote otherwise. A page
// with an opaque origin (data:, about:blank, blob:) is not on the content
// base URL's origin and so is remote.
CallingPage classify_page(std::string_view page_url, const LocalContent& local);

// Shell-style glob (fnmatch) of a window or web view label.
bool label_matches(std::string_view pattern, std::string_view label);

struct CommandCaller {
  std::string_view command;  // "plugin:<component>|<command>"
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;  // the web view's current address
};

// The grant entries that admit this call, or nothing when it is refused.
std::optional<std::vector<GrantEntry>> admit_command(const CommandGrantTable& table, const LocalContent& local,
                                                     const CommandCaller& caller);

}  // namespace tallowmere::config
