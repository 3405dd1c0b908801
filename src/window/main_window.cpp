#include "src/window/main_window.h"

#include "src/window/bootstrap_script.h"

namespace tallowmere::window {

std::string window_page_address(const config::WindowDefinition& definition, const config::Config& config) {
  if (definition.page == "index.html") return config.content_base_url;
  // Any other page name is relative to the content base URL: resolve it the
  // way a browser resolves a relative reference against a base address.
  const std::string& base = config.content_base_url;
  if (definition.page.find("://") != std::string::npos) return definition.page;
  if (!definition.page.empty() && definition.page.front() == '/') {
    auto scheme_end = base.find("://");
    auto path_start = base.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
    return base.substr(0, path_start) + definition.page;
  }
  auto last_slash = base.rfind('/');
  return base.substr(0, last_slash + 1) + definition.page;
}

shell::WindowOptions window_options(const config::WindowDefinition& definition, const config::Config& config) {
  shell::WindowOptions options;
  static_cast<WindowSpec&>(options) = definition;
  options.url = window_page_address(definition, config);
  if (config.default_window_icon) options.icon = *config.default_window_icon;
  return options;
}

Status create_main_window(shell::App& app, const config::Config& config, shell::WebViewHooks hooks,
                          const std::vector<std::string>& extra_scripts) {
  const config::WindowDefinition* definition = config.find_window(kMainLabel);
  if (!definition) return fail("the configuration must describe the \"main\" window");
  shell::WindowOptions options = window_options(*definition, config);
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
  ignore(main->show());
  ignore(main->unminimize());
  ignore(activation_token.empty() ? main->set_focus() : main->activate(activation_token));
}

void handle_window_event(shell::App& app, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  event.prevent_close = true;
  if (auto window = app.window(event.label)) ignore(window->hide());
}

}  // namespace tallowmere::window
