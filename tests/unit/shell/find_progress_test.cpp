/*
 * Replays find requests and engine answers against FindProgress and compares the text left for the
 * find bar. A search or a step waits for one answer, and answers are matched to requests in the
 * order the requests were made, so the order of steps in a row is the scenario.
 */
#include "shell/find_progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tallowmere::shell {
namespace {

using Step = std::function<void(FindProgress&)>;

// Like the helpers below, this runs nothing yet: it returns a step that is applied later to the
// row's own progress object.
Step search() {
  return [](FindProgress& p) { p.searched(); };
}
Step next() {
  return [](FindProgress& p) { p.stepped_next(); };
}
Step previous() {
  return [](FindProgress& p) { p.stepped_previous(); };
}
Step found(unsigned count) {
  // The count is captured by value because the step runs after this function has returned.
  return [count](FindProgress& p) { p.found(count); };
}
Step not_found() {
  return [](FindProgress& p) { p.not_found(); };
}
Step clear() {
  return [](FindProgress& p) { p.clear(); };
}

TEST(FindProgress, WhatTheBarShows) {
  struct Row {
    const char* name;
    std::vector<Step> steps;
    std::string text;
  };
  // With requests sent ahead, two searches and two nexts answered by 5, 5, 1 and 1 go through
  // positions 1, 1, 2 and 3, hence "3 of 5": the ones answer steps and leave the total alone. Past
  // the limit the total shows as "1000+"; going back from the first match then lands on a last
  // match whose number is not known, so the text gives no position.
  const Row rows[] = {
      {"nothing asked", {}, ""},
      {"asked, not answered yet", {search()}, ""},
      {"a search starts at the first match", {search(), found(3)}, "1 of 3"},
      // The engine answers a step with a count of one: the search's count stays.
      {"next", {search(), found(3), next(), found(1)}, "2 of 3"},
      {"next wraps", {search(), found(3), next(), found(1), next(), found(1), next(), found(1)}, "1 of 3"},
      {"previous wraps to the last", {search(), found(3), previous(), found(1)}, "3 of 3"},
      {"previous after next", {search(), found(3), next(), found(1), previous(), found(1)}, "1 of 3"},
      {"typing on restarts", {search(), found(3), next(), found(1), search(), found(2)}, "1 of 2"},
      {"a single match", {search(), found(1), next(), found(1)}, "1 of 1"},
      {"a step that fails", {search(), found(3), next(), not_found()}, kFindNoMatches},
      {"not on the page", {search(), not_found()}, kFindNoMatches},
      {"a count of zero is not found", {search(), found(0)}, kFindNoMatches},
      {"found again after a miss", {search(), not_found(), search(), found(4)}, "1 of 4"},
      // Requests sent before their answers came: each answer meets its own step.
      {"typed ahead of the answers",
       {search(), search(), next(), next(), found(5), found(5), found(1), found(1)},
       "3 of 5"},
      {"shift+enter before the first answer", {search(), previous(), found(5), found(1)}, "5 of 5"},
      {"more than the limit", {search(), found(4294967295u)}, "1 of 1000+"},
      {"previous from the first of more than the limit",
       {search(), found(4294967295u), previous(), found(1)},
       "1000+ matches"},
      {"closed: nothing shown", {search(), found(3), clear()}, ""},
      {"an answer after close is dropped", {search(), clear(), found(3)}, ""},
      {"an answer with nothing asked is dropped", {found(3)}, ""},
  };
  for (const auto& row : rows) {
    // A new object for each row keeps unanswered requests from leaking into the next one.
    FindProgress progress;
    for (const auto& step : row.steps) step(progress);
    EXPECT_EQ(progress.text(), row.text) << row.name;
  }
}

}  // namespace
}  // namespace tallowmere::shell
