/*
 * Feeds made-up render nodes, an NVIDIA flag and two Mesa environment values to decide_graphics
 * and compares the graphics path and the reason it returns. The inputs are passed in as values, so
 * the results do not depend on the machine that runs the tests. The remaining tests cover what
 * surrounds that decision: reading Mesa's booleans, turning path names into text and back, and
 * whether the engine's compositing switch gets set for a decision.
 */
#include "shell/graphics_profile.h"

#include <gtest/gtest.h>

namespace tallowmere::shell {
namespace {

// The node name is fixed, so rows that need a second node spell it out as renderD129.
RenderNode node(const char* driver, bool usable = true) { return RenderNode{"renderD128", driver, usable}; }

TEST(GraphicsProfile, DecidesFromRenderNodesAndMesasEnvironment) {
  struct Row {
    const char* name;
    // Filled by position: render nodes, NVIDIA proprietary device present, LIBGL_ALWAYS_SOFTWARE,
    // GALLIUM_DRIVER.
    GraphicsSignals signals;
    GraphicsPath expected;
  };
  using enum GraphicsPath;
  // Unset is not the same input as set but empty; the row with "" covers the latter.
  const std::optional<std::string> unset;
  // A variable that forces software beats the hardware: i915 with "1" gives Software. A false
  // value only forces nothing, so "0" without a GPU still gives Software. One usable node that can
  // render is enough, whatever stands beside it.
  const Row rows[] = {
      {"no render node", {{}, false, unset, unset}, Software},
      {"a GPU's render node", {{node("i915")}, false, unset, unset}, EngineDefault},
      {"render node of an unknown driver", {{node("")}, false, unset, unset}, EngineDefault},
      {"render node the user may not open", {{node("amdgpu", false)}, false, unset, unset}, Software},
      {"vgem only: it allocates, never renders", {{node("vgem")}, false, unset, unset}, Software},
      {"simpledrm only", {{node("simpledrm")}, false, unset, unset}, Software},
      {"vgem beside a GPU", {{node("vgem"), {"renderD129", "amdgpu", true}}, false, unset, unset}, EngineDefault},
      {"unusable GPU beside a usable one",
       {{node("nouveau", false), {"renderD129", "i915", true}}, false, unset, unset},
       EngineDefault},
      {"virtio_gpu: 3D cannot be told cheaply", {{node("virtio_gpu")}, false, unset, unset}, EngineDefault},
      {"NVIDIA proprietary device without a render node", {{}, true, unset, unset}, EngineDefault},
      {"GPU, LIBGL_ALWAYS_SOFTWARE=1", {{node("i915")}, false, "1", unset}, Software},
      {"GPU, LIBGL_ALWAYS_SOFTWARE=true", {{node("i915")}, false, "true", unset}, Software},
      {"GPU, LIBGL_ALWAYS_SOFTWARE=Yes", {{node("i915")}, false, "Yes", unset}, Software},
      {"NVIDIA, LIBGL_ALWAYS_SOFTWARE=1", {{}, true, "1", unset}, Software},
      {"GPU, LIBGL_ALWAYS_SOFTWARE=0 forces nothing", {{node("i915")}, false, "0", unset}, EngineDefault},
      {"GPU, LIBGL_ALWAYS_SOFTWARE empty", {{node("i915")}, false, "", unset}, EngineDefault},
      {"GPU, LIBGL_ALWAYS_SOFTWARE=maybe", {{node("i915")}, false, "maybe", unset}, EngineDefault},
      {"no GPU, LIBGL_ALWAYS_SOFTWARE=0 keeps software", {{}, false, "0", unset}, Software},
      {"GPU, GALLIUM_DRIVER=llvmpipe", {{node("i915")}, false, unset, "llvmpipe"}, Software},
      {"GPU, GALLIUM_DRIVER=softpipe", {{node("i915")}, false, unset, "softpipe"}, Software},
      {"GPU, GALLIUM_DRIVER=zink renders on the GPU", {{node("i915")}, false, unset, "zink"}, EngineDefault},
      {"GPU, GALLIUM_DRIVER=iris", {{node("i915")}, false, unset, "iris"}, EngineDefault},
      {"GPU, GALLIUM_DRIVER in capitals is not Mesa's name", {{node("i915")}, false, unset, "LLVMPIPE"}, EngineDefault},
  };
  for (const auto& row : rows) {
    const auto decision = decide_graphics(row.signals);
    EXPECT_EQ(decision.path, row.expected) << row.name << " (" << decision.reason << ")";
    EXPECT_FALSE(decision.reason.empty()) << row.name;
  }
}

// Pins the order in which signals win. With i915, "1" and "llvmpipe" all present the reason is
// LIBGL_ALWAYS_SOFTWARE; without it GALLIUM_DRIVER decides, and only then the render node. The
// texts are compared in full, so rewording a reason means changing it here too.
TEST(GraphicsProfile, ReasonNamesTheSignalThatDecided) {
  EXPECT_EQ(decide_graphics({{}, false, std::nullopt, std::nullopt}).reason, "no GPU render node");
  EXPECT_EQ(decide_graphics({{node("i915")}, false, "1", "llvmpipe"}).reason, "LIBGL_ALWAYS_SOFTWARE is set");
  EXPECT_EQ(decide_graphics({{node("i915")}, false, std::nullopt, "llvmpipe"}).reason, "GALLIUM_DRIVER names llvmpipe");
  EXPECT_EQ(decide_graphics({{node("i915")}, false, std::nullopt, std::nullopt}).reason,
            "render node renderD128 (i915)");
}

TEST(GraphicsProfile, MesaBooleans) {
  for (const char* yes : {"1", "true", "TRUE", "yes", "y", "Y"}) EXPECT_EQ(mesa_boolean(yes), true) << yes;
  for (const char* no : {"0", "false", "False", "no", "n", "N"}) EXPECT_EQ(mesa_boolean(no), false) << no;
  // The third answer, nullopt, keeps an unrecognised value apart from a clear no. The whole string
  // has to match: a leading space or one extra letter is enough to miss.
  for (const char* other : {"", "2", "on", "off", " 1", "truee"}) EXPECT_EQ(mesa_boolean(other), std::nullopt) << other;
}

TEST(GraphicsProfile, PathNamesRoundTripAndRefuseOthers) {
  for (GraphicsPath path : {GraphicsPath::EngineDefault, GraphicsPath::Software}) {
    EXPECT_EQ(graphics_path_named(graphics_path_name(path)), path);
  }
  EXPECT_EQ(graphics_path_named(""), std::nullopt);
  // The match is exact: the round trip above holds while this spelling is refused, so the text
  // form differs from the enumerator's name.
  EXPECT_EQ(graphics_path_named("Software"), std::nullopt);
  EXPECT_EQ(graphics_path_named("off"), std::nullopt);
}

// Of the four combinations only one sets the switch: software path, and not already named by the
// user, whose own choice is left standing.
TEST(GraphicsProfile, TheEngineSwitchIsSetOnTheSoftwarePathUnlessTheUserNamedIt) {
  const GraphicsDecision software{GraphicsPath::Software, "no render node"};
  const GraphicsDecision gpu{GraphicsPath::EngineDefault, "a render node renders"};
  EXPECT_TRUE(sets_engine_compositing_switch(software, false));
  EXPECT_FALSE(sets_engine_compositing_switch(software, true));
  EXPECT_FALSE(sets_engine_compositing_switch(gpu, false));
  EXPECT_FALSE(sets_engine_compositing_switch(gpu, true));
  EXPECT_STREQ(kEngineCompositingSwitch, "WEBKIT_DISABLE_COMPOSITING_MODE");
}

}  // namespace
}  // namespace tallowmere::shell
