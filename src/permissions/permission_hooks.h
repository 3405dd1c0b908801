// The permission hooks of the main window: requests decided by
// site_permissions.h, the user's answer remembered when asked to, and the
// Permissions API answered from the remembered decisions.
#pragma once

#include <memory>

#include "shell/window.h"
#include "src/permissions/site_permissions.h"

namespace tallowmere::permissions {

void add_permission_hooks(shell::WebViewHooks& hooks, std::shared_ptr<SitePermissions> store);

}  // namespace tallowmere::permissions
