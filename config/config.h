// The compiled-in configuration: one read-only record built once at start.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/origin.h"
#include "lib/rgba_image.h"
#include "lib/semver.h"
#include "lib/window_spec.h"

namespace tallowmere::config {

// A window the configuration describes: what it is to be when it opens, and
// the page it shows.
struct WindowDefinition : WindowSpec {
  bool create_at_start = false;  // the shell does not open it by itself
  std::string page;              // relative to the content base URL
};

using IconImage = RgbaImage;

struct Config {
  std::string product_name;
  std::string version;               // dotted text, e.g. "0.1.3"
  semver::Version semantic_version;  // the same version, made when the record is built
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
  std::string content_base_url;
  std::vector<WindowDefinition> windows;
  std::vector<std::string> icon_files;
  std::optional<IconImage> default_window_icon;
  std::string minimum_macos_version;
  // Component settings keyed by component name ("deep-link", "updater").
  nlohmann::json plugins;

  // The first window definition whose label is exactly this one.
  const WindowDefinition* find_window(const std::string& label) const;
  // The settings of a component, or nothing when it has no entry.
  std::optional<nlohmann::json> plugin_settings(const std::string& component) const;
  // The update public key (Base64 text) and endpoints from the updater settings.
  std::string update_public_key() const;
  std::vector<std::string> update_endpoints() const;
  // The deep-link schemes registered for the application.
  std::vector<std::string> deep_link_schemes() const;
};

// The program's configuration, built on first use and never changed.
const Config& app_config();

// The configuration as compiled, built fresh (tests use it to derive variants).
Config build_config();

}  // namespace tallowmere::config
