// The context-menu hooks of the main window: the items (context_menu_model.h)
// and the actions that are the program's own. Back, Forward and Reload are
// the menu bar's; the "in Browser" items hand an address to the system as
// the navigation policy does for a foreign page; Reset Site Permissions
// forgets the decisions of the page's origin.
#pragma once

#include <functional>
#include <string>

#include "platform/opener.h"
#include "shell/app.h"
#include "shell/window.h"

namespace tallowmere::context_menu {

struct ContextMenuEnvironment {
  platform::Opener open_externally;                                  // hands an address to the system
  std::function<Result<std::string>()> download_folder;              // where "Save Image As…" opens
  std::function<void(const std::string& origin)> reset_permissions;  // forgets an origin's decisions
  std::function<void(const char* menu_id)> menu_action;              // the menu bar's Back, Forward, Reload
};

void add_context_menu_hooks(shell::WebViewHooks& hooks, ContextMenuEnvironment environment);

// The same with the system opener, the user's download folder and the menu
// bar's dispatcher of `app`, which must outlive the hooks.
void add_context_menu_hooks(shell::App& app, shell::WebViewHooks& hooks,
                            std::function<void(const std::string& origin)> reset_permissions);

}  // namespace tallowmere::context_menu
