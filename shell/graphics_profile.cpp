/*
 * Chooses between the engine's own drawing path and the software path from signals the caller has
 * already gathered; it reads no environment variable and opens no device itself. decide_graphics
 * returns at the first signal that settles the matter, so the order of its checks is their
 * priority. The resulting decision then tells sets_engine_compositing_switch whether the switch is
 * wanted, and two small functions turn a path into its name and back.
 */
#include "shell/graphics_profile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tallowmere::shell {

namespace {

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Kernel drivers that make a render node but never render: a buffer
// allocator (vgem), virtual and USB displays, and the firmware framebuffer.
constexpr std::array<std::string_view, 5> kNonRenderingDrivers = {"vgem", "vkms", "udl", "evdi", "simpledrm"};

// Mesa's software rasterisers by the names GALLIUM_DRIVER takes (compared as
// Mesa compares them: exactly).
constexpr std::array<std::string_view, 4> kSoftwareGalliumDrivers = {"llvmpipe", "softpipe", "swrast", "swr"};

bool renders(const RenderNode& node) {
  if (!node.usable) return false;
  // An unknown driver is an empty string, which matches no entry, so such a node counts as one
  // that renders.
  return std::find(kNonRenderingDrivers.begin(), kNonRenderingDrivers.end(), node.driver) == kNonRenderingDrivers.end();
}

}  // namespace

std::optional<bool> mesa_boolean(const std::string& value) {
  const std::string v = lower(value);
  if (v == "1" || v == "true" || v == "yes" || v == "y") return true;
  if (v == "0" || v == "false" || v == "no" || v == "n") return false;
  return std::nullopt;
}

bool sets_engine_compositing_switch(const GraphicsDecision& decision, bool already_in_environment) {
  return decision.path == GraphicsPath::Software && !already_in_environment;
}

GraphicsDecision decide_graphics(const GraphicsSignals& signals) {
  // An unrecognised value yields nullopt, which does not equal true, so "maybe" falls through to
  // the next check just as "0" does.
  if (signals.libgl_always_software && mesa_boolean(*signals.libgl_always_software) == true) {
    return {GraphicsPath::Software, "LIBGL_ALWAYS_SOFTWARE is set"};
  }
  if (signals.gallium_driver) {
    const std::string& driver = *signals.gallium_driver;
    // Case matters here: "llvmpipe" selects software, while "LLVMpipe" matches nothing and leaves
    // the choice to the devices.
    if (std::find(kSoftwareGalliumDrivers.begin(), kSoftwareGalliumDrivers.end(), driver) !=
        kSoftwareGalliumDrivers.end()) {
      return {GraphicsPath::Software, "GALLIUM_DRIVER names " + driver};
    }
  }
  // The first node that renders wins, whatever precedes it: with vgem on renderD128 and i915 on
  // renderD129, the reason reads "render node renderD129 (i915)".
  const auto node = std::find_if(signals.render_nodes.begin(), signals.render_nodes.end(), renders);
  if (node != signals.render_nodes.end()) {
    return {GraphicsPath::EngineDefault,
            "render node " + node->name + (node->driver.empty() ? std::string() : " (" + node->driver + ")")};
  }
  // Reached also when nodes exist but none qualifies, so a lone vgem node beside the NVIDIA device
  // still gives the engine's default.
  if (signals.nvidia_device) return {GraphicsPath::EngineDefault, "NVIDIA driver device"};
  if (signals.render_nodes.empty()) return {GraphicsPath::Software, "no GPU render node"};
  return {GraphicsPath::Software, "no render node that can render and may be opened"};
}

const char* graphics_path_name(GraphicsPath path) {
  return path == GraphicsPath::Software ? "software" : "engine-default";
}

// The texts must stay equal to those of graphics_path_name, or a name written by one is not read
// back by the other.
std::optional<GraphicsPath> graphics_path_named(const std::string& name) {
  if (name == "software") return GraphicsPath::Software;
  if (name == "engine-default") return GraphicsPath::EngineDefault;
  return std::nullopt;
}

}  // namespace tallowmere::shell
