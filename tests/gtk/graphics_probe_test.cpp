/*
 * Checks what the graphics probe reads from the file system and what is then decided from it.
 * SetUp makes the folders, each test adds nodes or takes a folder away, and only then calls
 * probe(), which hands three paths of the tree to probe_graphics_signals. Two tests pass the
 * result on to decide_graphics, so they cover reading and decision together.
 */
#include "shell/gtk/graphics_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace tallowmere::shell::gtk {
namespace {

namespace fs = std::filesystem;

// A stand-in /dev and /sys/class/drm under a temporary folder.
class GraphicsProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "dev" / "dri");
    fs::create_directories(root / "sys");
    fs::create_directories(root / "drivers");
  }

  // A device node stand-in, and the sysfs link naming its driver (none: no link).
  void add_node(const std::string& name, const std::string& driver) {
    std::ofstream(root / "dev" / "dri" / name).put('\0');
    fs::create_directories(root / "sys" / name / "device");
    if (!driver.empty()) {
      fs::create_directories(root / "drivers" / driver);
      fs::create_symlink(root / "drivers" / driver, root / "sys" / name / "device" / "driver");
    }
  }

  GraphicsSignals probe() {
    return probe_graphics_signals((root / "dev" / "dri").string(), (root / "sys").string(), (root / "dev").string());
  }

  tallowmere::testing::TempFolder folder{"tm-graphics"};
  // A reference into folder, so it has to stay declared after it: members are initialised in the
  // order of their declaration.
  const fs::path& root = folder.path();
};

TEST_F(GraphicsProbeTest, ListsRenderNodesWithTheirDriversAndSkipsOtherNodes) {
  add_node("card0", "i915");
  add_node("renderD128", "i915");
  add_node("renderD129", "vgem");
  add_node("renderD130", "");
  auto signals = probe();
  ASSERT_EQ(signals.render_nodes.size(), 3u);
  // The probe's listing order is not part of the check. Sorted by name, renderD128, renderD129 and
  // renderD130 get the indexes 0, 1 and 2; card0 was left out by the probe.
  std::sort(signals.render_nodes.begin(), signals.render_nodes.end(),
            [](const RenderNode& a, const RenderNode& b) { return a.name < b.name; });
  EXPECT_EQ(signals.render_nodes[0].name, "renderD128");
  EXPECT_EQ(signals.render_nodes[0].driver, "i915");
  EXPECT_TRUE(signals.render_nodes[0].usable);
  EXPECT_EQ(signals.render_nodes[1].driver, "vgem");
  EXPECT_EQ(signals.render_nodes[2].driver, "");  // no driver link: unknown
  EXPECT_FALSE(signals.nvidia_device);
}

TEST_F(GraphicsProbeTest, NoDriFolderMeansNoRenderNodeAndSoSoftware) {
  fs::remove_all(root / "dev" / "dri");
  const auto signals = probe();
  EXPECT_TRUE(signals.render_nodes.empty());
  EXPECT_EQ(decide_graphics(signals).path, GraphicsPath::Software);
}

TEST_F(GraphicsProbeTest, FindsTheNvidiaDevice) {
  // The file goes in dev itself, not in dev/dri, which stays empty here, so no render node takes
  // part in the decision.
  std::ofstream(root / "dev" / "nvidiactl").put('\0');
  const auto signals = probe();
  EXPECT_TRUE(signals.nvidia_device);
  EXPECT_EQ(decide_graphics(signals).path, GraphicsPath::EngineDefault);
}

}  // namespace
}  // namespace tallowmere::shell::gtk
