// Whether the only GL the machine offers renders in software (Mesa's
// llvmpipe/softpipe), decided from signals that cost a directory listing and
// a few file-system checks — never a GL context. On such a machine the web
// view draws without the engine's accelerated compositing: software GL makes
// compositing slower to start and heavier in memory than plain drawing, and
// gains nothing. Where a GPU may render, the engine keeps its own default.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallowmere::shell {

// One DRM render node (/dev/dri/renderD128 …) as the probe found it.
struct RenderNode {
  std::string name;     // "renderD128"
  std::string driver;   // the kernel driver's name ("i915", "amdgpu", "vgem"); empty when unknown
  bool usable = false;  // this process may open it for reading and writing
};

// What the probe of the machine hands the decision. Environment variables are
// nothing when unset.
struct GraphicsSignals {
  std::vector<RenderNode> render_nodes;
  bool nvidia_device = false;  // /dev/nvidiactl: the proprietary driver, which renders without a render node
  std::optional<std::string> libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> gallium_driver;         // GALLIUM_DRIVER
};

enum class GraphicsPath {
  EngineDefault,  // a GPU may render: leave the engine's compositing as it is
  Software,       // GL renders in software: draw without accelerated compositing
};

struct GraphicsDecision {
  GraphicsPath path = GraphicsPath::EngineDefault;
  std::string reason;  // a short phrase for the diagnostic line
};

// The decision, in this order:
//  1. LIBGL_ALWAYS_SOFTWARE true (as Mesa reads it: "1", "true", "yes", "y",
//     any case) -> software. A false or unknown value forces nothing.
//  2. GALLIUM_DRIVER naming a software rasteriser (llvmpipe, softpipe,
//     swrast, swr) -> software: the user asked Mesa for software rendering.
//  3. A usable render node whose driver can render -> the engine's default.
//     vgem, vkms, udl, evdi and simpledrm never render, so their nodes do not
//     count. What cannot be told without opening the device is not guessed:
//     virtio_gpu renders in 3D only with virgl on the host side, and any
//     other driver is taken to render.
//  4. The NVIDIA proprietary driver's device -> the engine's default.
//  5. Otherwise (no render node, or none this process may open) -> software:
//     Mesa has nothing but its software rasteriser to draw with.
GraphicsDecision decide_graphics(const GraphicsSignals& signals);

// The engine's environment variable that keeps the interface process from
// setting up GL at all (the settings API turns compositing off only for the
// drawing; the interface process still sets up EGL while it builds its web
// context). Read by the engine in the process it is set in, so it must be set
// before the toolkit and the engine start.
inline constexpr const char* kEngineCompositingSwitch = "WEBKIT_DISABLE_COMPOSITING_MODE";

// Whether the program sets that switch for its own process: on the software
// path, unless the user's environment already names it (whatever its value,
// the user's choice stands, and the programs the app starts keep seeing it).
bool sets_engine_compositing_switch(const GraphicsDecision& decision, bool already_in_environment);

// Mesa's reading of a boolean environment variable: true for "1", "true",
// "yes", "y"; false for "0", "false", "no", "n" (any case); nothing otherwise.
std::optional<bool> mesa_boolean(const std::string& value);

// The name of a path in diagnostic lines and in the test builds' override:
// "engine-default", "software"; and back (nothing for any other text).
const char* graphics_path_name(GraphicsPath path);
std::optional<GraphicsPath> graphics_path_named(const std::string& name);

}  // namespace tallowmere::shell
