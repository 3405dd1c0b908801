// Admitting a page command: what kind of page sent it and whether the grant
// table has an entry for that page, window and web view. The table is
// configuration; this is the decision the command gate takes with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/grant_table.h"
#include "lib/url.h"

namespace tallowmere::commands {

using config::CommandGrantTable;
using config::GrantEntry;
using config::PageKind;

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

LocalContent local_content(const config::Config& config);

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

}  // namespace tallowmere::commands
