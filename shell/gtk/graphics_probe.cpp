#include "shell/gtk/graphics_probe.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tallowmere::shell::gtk {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The kernel driver behind a DRM node: the name of the link
// /sys/class/drm/<node>/device/driver ("i915"); empty when it cannot be read.
std::string driver_of(const std::filesystem::path& sys_dir, const std::string& node) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(sys_dir / node / "device" / "driver", error);
  return error ? std::string() : target.filename().string();
}

}  // namespace

GraphicsSignals probe_graphics_signals(const std::string& dev_dir, const std::string& sys_dir,
                                       const std::string& dev_root) {
  GraphicsSignals signals;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dev_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) != 0) continue;
    // access() checks the permissions (and the ACL a login session grants)
    // without opening the device: opening a runtime-suspended GPU's node
    // would power it up.
    const bool usable = ::access(it->path().c_str(), R_OK | W_OK) == 0;
    signals.render_nodes.push_back(RenderNode{name, driver_of(sys_dir, name), usable});
  }
  signals.nvidia_device = ::access((std::filesystem::path(dev_root) / "nvidiactl").c_str(), F_OK) == 0;
  signals.libgl_always_software = environment("LIBGL_ALWAYS_SOFTWARE");
  signals.gallium_driver = environment("GALLIUM_DRIVER");
  return signals;
}

const GraphicsDecision& graphics_decision() {
  static const GraphicsDecision decision = [] {
#if TM_FAULT_INJECTION
    if (const auto forced = environment(kFaultGraphicsVariable)) {
      if (const auto path = graphics_path_named(*forced)) {
        return GraphicsDecision{*path, std::string("forced by ") + kFaultGraphicsVariable};
      }
      std::fprintf(stderr, "tallowmere: %s: unknown path \"%s\" (engine-default or software); not forced\n",
                   kFaultGraphicsVariable, forced->c_str());
    }
#endif
    return decide_graphics(probe_graphics_signals());
  }();
  return decision;
}

}  // namespace tallowmere::shell::gtk
