/*
 * Checks how a window is kept within the screen's work area. fit_to_work_area limits the wanted
 * and minimum sizes, while fit_frame corrects a frame that already has a position and a title bar.
 * Both leave the window alone when the work area is unknown.
 */
#include "shell/window_fit.h"

#include <gtest/gtest.h>

namespace tallowmere::shell {
namespace {

TEST(WindowFit, SizesLargerThanTheWorkAreaAreCappedToIt) {
  WindowSpec spec;
  spec.width = 1440;
  spec.height = 900;
  spec.min_width = 1024;
  spec.min_height = 640;
  struct Row {
    const char* name;
    std::uint32_t area_width, area_height;
    WindowSizes expected;
  };
  // Expected values are width, height, minimum width, minimum height, each capped on its own axis.
  // At 960x600 the 1024x640 minimum is capped as well, or it would exceed the window. One zero
  // side makes the whole area unknown.
  const Row rows[] = {
      {"everything fits", 1920, 1200, {1440, 900, 1024, 640}},
      {"exactly the default", 1440, 900, {1440, 900, 1024, 640}},
      {"scale 2 on 1920x1200", 960, 600, {960, 600, 960, 600}},
      {"narrow only", 1280, 1024, {1280, 900, 1024, 640}},
      {"short only: the minimum fits, the default does not", 1920, 800, {1440, 800, 1024, 640}},
      {"unknown work area", 0, 0, {1440, 900, 1024, 640}},
      {"half unknown", 960, 0, {1440, 900, 1024, 640}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(fit_to_work_area(spec, row.area_width, row.area_height), row.expected) << row.name;
  }
}

// A minimum of 0 means none and must not turn into the area's size.
TEST(WindowFit, NoMinimumStaysNone) {
  WindowSpec spec;
  spec.width = 2000;
  spec.height = 1500;
  EXPECT_EQ(fit_to_work_area(spec, 960, 600), (WindowSizes{960, 600, 0, 0}));
}

TEST(WindowFit, AFrameThatRunsOffTheWorkAreaIsShrunkAndMovedIntoIt) {
  const Rect area{{0, 0}, {960, 600}};
  struct Row {
    const char* name;
    Rect frame;
    Size content;
    std::optional<FrameFit> expected;
  };
  // Expected is the frame's new position with the new content size. The frame's extra height is
  // kept: 620 - 600 = 20, so the content gets 600 - 20 = 580. A frame 200 wide at x 900 moves to
  // 960 - 200 = 760 and keeps its size.
  const Row rows[] = {
      {"fits", {{10, 10}, {800, 520}}, {800, 500}, std::nullopt},
      {"fills it exactly", {{0, 0}, {960, 600}}, {960, 580}, std::nullopt},
      {"content of the work area's size under a title bar",
       {{0, 0}, {960, 620}},
       {960, 600},
       FrameFit{{0, 0}, {960, 580}}},
      {"placed past the bottom", {{0, 40}, {960, 620}}, {960, 600}, FrameFit{{0, 0}, {960, 580}}},
      {"small, but partly off to the right", {{900, 10}, {200, 120}}, {200, 100}, FrameFit{{760, 10}, {200, 100}}},
      {"left of the area", {{-50, 0}, {300, 220}}, {300, 200}, FrameFit{{0, 0}, {300, 200}}},
  };
  for (const auto& row : rows) EXPECT_EQ(fit_frame(row.frame, row.content, area), row.expected) << row.name;
  // An unknown work area changes nothing.
  EXPECT_EQ(fit_frame({{0, 40}, {960, 620}}, {960, 600}, Rect{}), std::nullopt);
}

}  // namespace
}  // namespace tallowmere::shell
