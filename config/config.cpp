/*
 * Fills the configuration record in code and reads values back out of it. build_config makes a new
 * Config on each call, while app_config keeps one for the whole run. The updater and deep-link
 * readers get their JSON through plugin_settings and return an empty string or list when an entry
 * is missing, so callers must check for empty.
 */
#include "config/config.h"

#include "config/default_icon.h"

namespace tallowmere::config {

const WindowDefinition* Config::find_window(const std::string& label) const {
  for (const auto& w : windows) {
    // The pointer refers into windows, so it is good only until that vector changes or this Config
    // is destroyed.
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::optional<nlohmann::json> Config::plugin_settings(const std::string& component) const {
  // at() throws on a missing key, so absence is ruled out first.
  if (!plugins.is_object() || !plugins.contains(component)) return std::nullopt;
  return plugins.at(component);
}

std::string Config::update_public_key() const {
  auto updater = plugin_settings("updater");
  if (!updater || !updater->contains("pubkey") || !(*updater)["pubkey"].is_string()) return {};
  return (*updater)["pubkey"].get<std::string>();
}

std::vector<std::string> Config::update_endpoints() const {
  std::vector<std::string> out;
  auto updater = plugin_settings("updater");
  if (!updater || !updater->contains("endpoints")) return out;
  // Non-string entries are skipped: ["a", 5, "b"] gives "a" and "b", in order.
  for (const auto& e : (*updater)["endpoints"]) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

std::vector<std::string> Config::deep_link_schemes() const {
  std::vector<std::string> out;
  auto links = plugin_settings("deep-link");
  if (!links) return out;
  auto desktop = links->find("desktop");
  if (desktop == links->end() || !desktop->contains("schemes")) return out;
  for (const auto& s : (*desktop)["schemes"]) {
    if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return out;
}

Config build_config() {
  Config c;
  c.product_name = "Tallowmere";
  c.version = generated::kVersion;
  c.semantic_version = {generated::kVersionMajor, generated::kVersionMinor, generated::kVersionPatch, {}, {}};
  c.identifier = generated::kIdentifier;
  c.package_name = "tallowmere-desktop";
  c.authors = "";
  c.description = "Tallowmere desktop: a desktop shell over the hosted Tallowmere application at " + ORIGIN;
  c.content_base_url = LANDING_URL;

  WindowDefinition main;
  main.label = "main";
  main.create_at_start = false;
  main.page = "index.html";
  main.title = "Tallowmere";
  main.width = 1440;
  main.height = 900;
  main.min_width = 1024;
  main.min_height = 640;
  c.windows.push_back(main);

  c.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  IconImage icon;
  icon.width = generated::kDefaultIconWidth;
  icon.height = generated::kDefaultIconHeight;
  icon.rgba.assign(std::begin(generated::kDefaultIconRgba), std::end(generated::kDefaultIconRgba));
  c.default_window_icon = std::move(icon);
  c.minimum_macos_version = "10.13";

  // The JSON library turns a braced list into an object only when every item is a pair starting
  // with a string. So {{"installMode", "passive"}} is an object, but {"installMode", "passive"}
  // would be an array.
  c.plugins = {
      {"deep-link", {{"desktop", {{"schemes", {"tallowmere"}}}}}},
      {"updater",
       {{"endpoints", {ORIGIN + "/downloads/latest.json"}},
        {"pubkey", std::string(generated::kUpdatePublicKey)},
        {"windows", {{"installMode", "passive"}}}}},
  };
  return c;
}

const Config& app_config() {
  static const Config config = build_config();
  return config;
}

}  // namespace tallowmere::config
