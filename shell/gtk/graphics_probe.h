// The machine's side of the graphics decision (shell/graphics_profile.h):
// lists the DRM render nodes with their drivers and reads Mesa's environment,
// then decides once for the process. Creates no GL context and opens no
// device, so it neither wakes a sleeping GPU nor delays the window.
#pragma once

#include <string>

#include "shell/graphics_profile.h"

namespace tallowmere::shell::gtk {

// Test builds (TALLOWMERE_FAULT_INJECTION) take the path from this variable
// when it names one ("engine-default", "software"), so that a test can compare
// both on a machine that has only one; other builds never read it.
inline constexpr const char* kFaultGraphicsVariable = "TALLOWMERE_FAULT_GRAPHICS";

// The signals of this machine: the render nodes under `dev_dir` ("/dev/dri")
// with their drivers from `sys_dir` ("/sys/class/drm"), the NVIDIA device
// under `dev_root` ("/dev") and the environment.
GraphicsSignals probe_graphics_signals(const std::string& dev_dir = "/dev/dri",
                                       const std::string& sys_dir = "/sys/class/drm",
                                       const std::string& dev_root = "/dev");

// The process's decision, made on first use and kept: the machine's graphics
// do not change under a running program.
const GraphicsDecision& graphics_decision();

}  // namespace tallowmere::shell::gtk
