/*
 * Builds the JavaScript that marks a page as running in the desktop application and redirects
 * pages outside the application paths. Values become quoted literals first, then fill a fixed
 * script template; the last function supplies the compiled-in configuration.
 */
#include "src/window/bootstrap_script.h"

#include <fmt/format.h>

#include "config/config.h"

namespace tallowmere::window {

std::string string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      // Escaping one input character at a time keeps the added backslashes from being escaped
      // again.
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string bootstrap_script(std::string_view version, std::string_view host,
                             const std::vector<std::string_view>& app_paths, std::string_view landing_path) {
  std::string paths;
  for (std::size_t i = 0; i < app_paths.size(); ++i) {
    if (i) paths.push_back(',');
    paths += string_literal(app_paths[i]);
  }
  // Doubled braces are fmt's escape for single ones, and the arguments fill the placeholders in
  // order, already quoted. The added slash limits prefix matches to whole segments: "/app" covers
  // "/app/x" but not "/apple".
  return fmt::format(
      "(function () {{\n"
      "  window.__TM_DESKTOP__ = {{ version: {} }};\n"
      "  if (location.hostname !== {}) return;\n"
      "  var app = [{}];\n"
      "  var p = location.pathname;\n"
      "  for (var i = 0; i < app.length; i++) {{\n"
      "    if (p === app[i] || p.indexOf(app[i] + \"/\") === 0) return;\n"
      "  }}\n"
      "  location.replace({});\n"
      "}})();",
      string_literal(version), string_literal(host), paths, string_literal(landing_path));
}

std::string desktop_bootstrap_script() {
  std::vector<std::string_view> paths(config::APP_PATHS.begin(), config::APP_PATHS.end());
  return bootstrap_script(config::app_config().version, config::APP_DOMAIN, paths, config::LANDING_PATH);
}

}  // namespace tallowmere::window
