#include "shell/gtk/web_context.h"

#include "lib/diag.h"
#include "shell/gtk/compat.h"
#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

WebKitWebContext* shared_web_context(const std::string& app_id) {
  static WebKitWebContext* context = [&] {
    const std::string folder = app_id.empty() ? std::string("tallowmere") : app_id;
    GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr));
    auto manager = ObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    GCharPtr cookie_file(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
    g_mkdir_with_parents(data_dir.get(), 0700);
    compat::persist_cookies(manager.get(), cookie_file.get());
    WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(manager.get());
    webkit_web_context_set_sandbox_enabled(made, TRUE);
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    diag("web context: data under {}", data_dir.get());
    return made;
  }();
  return context;
}

}  // namespace tallowmere::shell::gtk
