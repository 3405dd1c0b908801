#include "src/downloads/launcher_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallowmere::downloads {
namespace {

TEST(CombinedProgress, TheMeanInWholePercents) {
  struct Case {
    std::map<std::string, double> running;
    std::optional<double> figure;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"a", 0.0}}, 0.0},
      {{{"a", 0.999}}, 0.99},
      {{{"a", 1.0}}, 1.0},
      {{{"a", 0.5}, {"b", 0.0}}, 0.25},
      {{{"a", 1.5}, {"b", -1.0}}, 0.5},  // each held to 0..1
  };
  for (const auto& c : cases) EXPECT_EQ(combined_progress(c.running), c.figure);
}

// A page download and the update's download on one entry: neither hides the
// other's progress when it ends.
TEST(LauncherProgress, WorkThatEndsLeavesTheOthersFigure) {
  std::vector<std::optional<double>> shown;
  LauncherProgress progress([&](std::optional<double> figure) { shown.push_back(figure); });
  progress.set("download 1", 0.5);
  progress.set("update download", 0.1);
  progress.set("update download", 0.104);  // the same whole percent: not sent again
  progress.clear("update download");
  progress.clear("update download");  // ended already: nothing
  progress.clear("download 1");
  EXPECT_EQ(shown, (std::vector<std::optional<double>>{0.5, 0.3, 0.5, std::nullopt}));
}

}  // namespace
}  // namespace tallowmere::downloads
