/*
 * Builds the process's one WebKit context and, separately, turns on its spell checking. The first
 * caller's application identifier fixes the data and cache folders. Both functions keep their
 * state in local statics, so neither step can be redone later in the process.
 */
#include "shell/gtk/web_context.h"

#include "lib/diag.h"
#include "shell/desktop_preferences.h"
#include "shell/gtk/compat.h"
#include "shell/gtk/glib_holders.h"

namespace tallowmere::shell::gtk {

WebKitWebContext* shared_web_context(const std::string& app_id) {
  // The lambda runs once: a later call with another app_id still gets the first context and its
  // folders.
  static WebKitWebContext* context = [&] {
    const std::string folder = app_id.empty() ? std::string("tallowmere") : app_id;
    GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr));
    GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr));
    auto manager = ObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    GCharPtr cookie_file(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
    // The cookie database goes into this folder, so the folder is made first, open to its owner
    // alone.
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

void start_spell_checking(WebKitWebContext* context) {
  static bool started = false;
  if (started || context == nullptr) return;
  // Set before the lookup, so finding no dictionary is final too, while a null context leaves the
  // attempt open.
  started = true;
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  const auto dictionaries = installed_dictionaries(dictionary_folders(g_get_home_dir()));
  const auto languages = spelling_languages(names, dictionaries);
  if (languages.empty()) {
    diag("spell checking: no dictionary for the user's languages");
    return;
  }
  // Borrows the strings in languages, which must outlive the call; the null marks the end.
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  diag("spell checking in {} language(s), first {}", languages.size(), languages.front());
}

}  // namespace tallowmere::shell::gtk
