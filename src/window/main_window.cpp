/*
 * Turns a window definition into window options, creates the main window from them, and later
 * shows or hides it. Creation resolves the page address first, then adds the hooks and scripts,
 * and any failure on the way is returned before a window is requested. A close request only hides
 * the window, so show_main_window can bring it back.
 */
#include "src/window/main_window.h"

#include <fmt/format.h>

#include "lib/url.h"
#include "src/window/bootstrap_script.h"

namespace tallowmere::window {

Result<std::string> window_page_address(const config::WindowDefinition& definition, const config::Config& config) {
  // This name stands for the base itself; resolving it would put "index.html" into the address.
  if (definition.page == "index.html") return config.content_base_url;
  // Any other page name is a relative reference, resolved against the content
  // base URL as a browser resolves it ("?tab=2", "#top", "../a", "//host/x").
  auto base = url::Url::parse(config.content_base_url);
  if (!base) return fail(fmt::format("the content base URL {} is not an address", config.content_base_url));
  auto page = url::Url::parse(definition.page, &*base);
  if (!page)
    return fail(fmt::format("the window page \"{}\" is not an address relative to {}", definition.page,
                            config.content_base_url));
  return page->href();
}

Result<shell::WindowOptions> window_options(const config::WindowDefinition& definition, const config::Config& config) {
  shell::WindowOptions options;
  // Assigns only the WindowSpec part of the options; the address and the icon are set separately
  // below.
  static_cast<WindowSpec&>(options) = definition;
  auto address = window_page_address(definition, config);
  if (!address) return fail(address.error());
  options.url = std::move(*address);
  if (config.default_window_icon) options.icon = *config.default_window_icon;
  return options;
}

Status create_main_window(shell::App& app, const config::Config& config, shell::WebViewHooks hooks,
                          const std::vector<std::string>& extra_scripts) {
  const config::WindowDefinition* definition = config.find_window(kMainLabel);
  if (!definition) return fail("the configuration must describe the \"main\" window");
  auto made = window_options(*definition, config);
  if (!made) return fail(made.error());
  shell::WindowOptions options = std::move(*made);
  options.hooks = std::move(hooks);
  options.top_frame_scripts.push_back(desktop_bootstrap_script());
  for (const auto& script : extra_scripts) options.top_frame_scripts.push_back(script);
  auto window = app.backend().create_window(options);
  if (!window) return fail(window.error());
  return {};
}

void show_main_window(shell::App& app, const std::string& activation_token) {
  auto main = app.window(kMainLabel);
  if (!main) return;
  // Each result is dropped on its own, so a failed step does not keep the later ones from running.
  ignore(main->show());
  ignore(main->unminimize());
  ignore(activation_token.empty() ? main->set_focus() : main->activate(activation_token));
}

void handle_window_event(shell::App& app, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  // Set before the lookup, so the close is refused even when no window has this label. The label
  // is not compared with kMainLabel: the rule holds for every window whose events arrive here.
  event.prevent_close = true;
  if (auto window = app.window(event.label)) ignore(window->hide());
}

}  // namespace tallowmere::window
