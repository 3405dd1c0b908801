// When a window reports the state a restore asked for.
#include "services/window_state/restore_target.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowmere::window_state {
namespace {

// This selection includes the maximized, size and position parts. Two checks below clear one bit
// of it to see that part disappear from the target.
constexpr std::uint32_t kSelection55 = 55;

// The maximized record has 0,0 in x/y and 300,200 in prev_x/prev_y. The target must take the
// latter, because that is where the window belongs once it is un-maximized.
TEST(RestoreTarget, PositionIsThePreviousOneForAMaximizedRecordAndOnlyWhenMoved) {
  const WindowRecord maximized{1200, 800, 0, 0, 300, 200, true, true, true, false};
  auto target = restore_target(maximized, kSelection55, true);
  EXPECT_TRUE(target.maximized);
  EXPECT_EQ(target.position, (shell::Position{300, 200}));
  EXPECT_EQ(target.size, (shell::Size{1200, 800}));
  // With false as the last argument the optional position stays empty. The check is for a missing
  // value, not for a position of 0,0.
  EXPECT_FALSE(restore_target(maximized, kSelection55, false).position) << "off every display: not moved";
  EXPECT_FALSE(restore_target(maximized, kSelection55 & ~kStateMaximized, true).maximized);
  EXPECT_FALSE(restore_target(maximized, kSelection55 & ~kStateSize, true).size);
}

struct ReachedCase {
  const char* name;
  RestoreTarget target;
  ReportedState now;
  bool reached;
};

class RestoreReached : public ::testing::TestWithParam<ReachedCase> {};

TEST_P(RestoreReached, Table) { EXPECT_EQ(restore_reached(GetParam().target, GetParam().now), GetParam().reached); }

const RestoreTarget kNormal{false, false, shell::Position{300, 200}, shell::Size{1200, 800}};
// Position and size are filled in here too, yet maximized_reported counts as reached at 0,0 with
// 1920x1200. For a maximized or fullscreen target only the flags decide.
const RestoreTarget kMaximized{true, false, shell::Position{300, 200}, shell::Size{1200, 800}};
const RestoreTarget kFullscreen{true, true, shell::Position{300, 200}, shell::Size{1200, 800}};
// An empty position means the restore moved nothing, so a window at 7,9 still matches as long as
// its size is 1200x800.
const RestoreTarget kUnmoved{false, false, std::nullopt, shell::Size{1200, 800}};

// The generator turns each name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreReached,
    ::testing::Values(ReachedCase{"normal_at_place", kNormal, {false, false, {300, 200}, {1200, 800}}, true},
                      ReachedCase{"normal_still_centred", kNormal, {false, false, {240, 150}, {1200, 800}}, false},
                      ReachedCase{"normal_old_size", kNormal, {false, false, {300, 200}, {1440, 900}}, false},
                      ReachedCase{"normal_but_maximized", kNormal, {true, false, {300, 200}, {1200, 800}}, false},
                      ReachedCase{"unmoved_any_place", kUnmoved, {false, false, {7, 9}, {1200, 800}}, true},
                      ReachedCase{"maximized_reported", kMaximized, {true, false, {0, 0}, {1920, 1200}}, true},
                      ReachedCase{"maximized_not_yet", kMaximized, {false, false, {300, 200}, {1200, 800}}, false},
                      ReachedCase{"fullscreen_reported", kFullscreen, {true, true, {0, 0}, {1920, 1200}}, true},
                      ReachedCase{
                          "fullscreen_only_maximized", kFullscreen, {true, false, {0, 0}, {1920, 1200}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallowmere::window_state
