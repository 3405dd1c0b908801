#include "src/permissions/permission_hooks.h"

#include "lib/diag.h"

namespace tallowmere::permissions {

void add_permission_hooks(shell::WebViewHooks& hooks, std::shared_ptr<SitePermissions> store) {
  hooks.on_permission_request = [store](const shell::PermissionRequest& request) {
    return decide_permission(request, store->decisions());
  };
  hooks.on_permission_answer = [store](const shell::PermissionRequest& request, bool allowed, bool remember) {
    if (!remember) return;
    // The prompt was put for this page; it is judged again, as the verdict was.
    auto origin = asking_origin(request.page_url);
    if (!origin) return;
    if (auto saved = store->remember(*origin, request.capability, allowed); !saved) diag("{}", saved.error().message);
  };
  hooks.on_permission_query = [store](const shell::PermissionQuery& query) {
    return answer_query(query, store->decisions());
  };
}

}  // namespace tallowmere::permissions
