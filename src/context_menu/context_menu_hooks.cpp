/*
 * Connects the context menu of a web view to the program. One hook builds the items, one carries
 * out the chosen action, and one proposes where an image is saved. The last two act through a
 * ContextMenuEnvironment, whose functions may each be empty, in which case the action does
 * nothing. The overload taking an App fills that environment with the real system and menu
 * functions.
 */
#include "src/context_menu/context_menu_hooks.h"

#include <memory>

#include "lib/url.h"
#include "platform/download_files.h"
#include "platform/paths.h"
#include "src/context_menu/context_menu_model.h"
#include "src/menu/menu_events.h"
#include "src/menu/menu_ids.h"
#include "src/navigation/address.h"
#include "src/navigation/external_open.h"

namespace tallowmere::context_menu {

void add_context_menu_hooks(shell::WebViewHooks& hooks, ContextMenuEnvironment environment) {
  // Shared by the action and save hooks, which outlive this call and may be copied; const, since
  // neither changes it.
  auto env = std::make_shared<const ContextMenuEnvironment>(std::move(environment));
  hooks.on_context_menu = [](const shell::ContextMenuRequest& request) { return context_menu_items(request); };
  hooks.on_context_action = [env](shell::Window&, shell::ContextItem item, const shell::ContextMenuRequest& request) {
    switch (item) {
      // Back, Forward and Reload are sent as menu ids, so they take the same path as the menu
      // bar's items.
      case shell::ContextItem::Back:
        if (env->menu_action) env->menu_action(menu::kBack);
        break;
      case shell::ContextItem::Forward:
        if (env->menu_action) env->menu_action(menu::kForward);
        break;
      case shell::ContextItem::Reload:
        if (env->menu_action) env->menu_action(menu::kReload);
        break;
      case shell::ContextItem::OpenLinkInBrowser:
        if (env->open_externally) env->open_externally(request.link_url);
        break;
      case shell::ContextItem::OpenPageInBrowser:
        if (env->open_externally) env->open_externally(request.page_url);
        break;
      case shell::ContextItem::ResetSitePermissions: {
        auto page = url::Url::parse(request.page_url);
        // Decisions are forgotten by origin, not by full address, so the path of the page does not
        // matter. An address that does not parse resets nothing.
        if (page && env->reset_permissions) env->reset_permissions(page->origin());
        break;
      }
      default:
        break;  // the backend's own
    }
  };
  hooks.on_save_as = [env](const shell::ContextMenuRequest& request) -> std::optional<shell::DownloadTarget> {
    // No folder function and a failed folder lookup end alike: no target is returned.
    if (!env->download_folder) return std::nullopt;
    auto folder = env->download_folder();
    if (!folder) return std::nullopt;
    return shell::DownloadTarget{*folder, save_as_name(request.image_url)};
  };
}

void add_context_menu_hooks(shell::App& app, shell::WebViewHooks& hooks,
                            std::function<void(const std::string& origin)> reset_permissions) {
  ContextMenuEnvironment environment;
  // This function and menu_action hold app by reference and run only when the user picks an item,
  // long after this call has returned.
  environment.open_externally = [&app](const std::string& address) { navigation::open_externally(app, address); };
  environment.download_folder = [] {
    return platform::download_folder(platform::host_profile(), platform::UserEnvironment::process());
  };
  environment.reset_permissions = std::move(reset_permissions);
  environment.menu_action = [&app](const char* id) { menu::dispatch_menu_event(app, id); };
  add_context_menu_hooks(hooks, std::move(environment));
}

}  // namespace tallowmere::context_menu
