/*
 * Plays timed sequences of foreign page loads against bounce_back and checks for each one where
 * the view is sent and whether the address is also opened outside. What is remembered between
 * loads lives in a NavigationState that each test creates: the last app page, the burst count, and
 * the time and address of the latest bounce. record_app_page supplies the first fallback target
 * and ends a burst, so its place between the run_steps calls matters.
 */
#include <gtest/gtest.h>

#include "src/navigation/navigation_state.h"

namespace tallowmere::navigation {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

const std::string kRoot = "https://tallowmere.test/";
const std::string kBlank = "about:blank";

url::Url parse(const std::string& text) {
  auto parsed = url::Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return *parsed;
}

// An arbitrary base instant; the steady clock's epoch is unknown.
const Clock::time_point kT0 = Clock::time_point() + std::chrono::hours(1);

struct Step {
  const char* address;
  Clock::duration at;  // since kT0
  // Holds the address to send the view to, then whether the foreign address is opened outside.
  BounceAction expected;
};

// The state is taken by reference and keeps its changes, so steps depend on those before them and
// a second call goes on where the first one stopped.
void run_steps(NavigationState& state, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    EXPECT_EQ(bounce_back(state, parse(step.address), kT0 + step.at), step.expected)
        << "step " << i << ": " << step.address;
  }
}

// The count picks the target: 1 gives the last app page, 2 the origin root, 3 and above the blank
// page. The address is opened at the first step alone, as the later ones repeat it within the
// burst.
TEST(BounceBack, SameForeignPageThreeTimesOpensOnceAndFallsBackStepByStep) {
  NavigationState state;
  record_app_page(state, parse("https://tallowmere.test/dashboard/today"));
  run_steps(state, {
                       {"https://foreign.test/page", seconds(0), {"https://tallowmere.test/dashboard/today", true}},
                       {"https://foreign.test/page", seconds(3), {kRoot, false}},
                       {"https://foreign.test/page", seconds(6), {kBlank, false}},
                       {"https://foreign.test/page", seconds(9), {kBlank, false}},
                   });
  EXPECT_EQ(state.bounce_count, 4u);
}

TEST(BounceBack, WithoutAnAppPageTheFirstTargetIsTheOriginRoot) {
  NavigationState state;
  run_steps(state, {{"https://foreign.test/page", seconds(0), {kRoot, true}}});
}

// Trace: the bounce at 10 s is exactly 10 s after the first, so the count becomes 2. The next
// comes 10 s and 1 ns after that one, so the count restarts at 1 and the address is opened again.
TEST(BounceBack, TenSecondsExactlyIsStillTheSameBurst) {
  NavigationState state;
  run_steps(state, {
                       {"https://foreign.test/a", seconds(0), {kRoot, true}},
                       {"https://foreign.test/a", seconds(10), {kRoot, false}},  // count 2, not reopened
                       // The window counts from the latest bounce: 10 s + 1 ns later is a new burst.
                       {"https://foreign.test/a", seconds(20) + nanoseconds(1), {kRoot, true}},
                   });
  EXPECT_EQ(state.bounce_count, 1u);
}

TEST(BounceBack, AClockGoingBackwardsCountsAsNoTimeAtAll) {
  NavigationState state;
  run_steps(state, {
                       {"https://foreign.test/a", seconds(30), {kRoot, true}},
                       {"https://foreign.test/a", seconds(0), {kRoot, false}},  // elapsed -30 s -> 0: a burst
                   });
  EXPECT_EQ(state.bounce_count, 2u);
  // The earlier time replaces the later one, so the next window is measured from kT0 and not from
  // 30 s.
  EXPECT_EQ(state.last_bounce_at, kT0);
}

// Target and opening are decided apart: the count runs 1, 2, 3 and reaches the blank page, while
// each address is opened because it differs from the one just before. Only the latest address is
// remembered, so the return to the first one counts as new.
TEST(BounceBack, ADifferentAddressInABurstIsOpenedButTheCountStillRises) {
  NavigationState state;
  run_steps(state, {
                       {"https://foreign.test/a", seconds(0), {kRoot, true}},
                       {"https://other.test/b", seconds(1), {kRoot, true}},
                       {"https://foreign.test/a", seconds(2), {kBlank, true}},  // differs from the last one again
                   });
  EXPECT_EQ(state.last_bounced_url, "https://foreign.test/a");
}

// Clearing the count is what allows the second opening: the kept address still matches and only 1
// s has passed, yet a count of 1 starts a new burst.
TEST(BounceBack, AnAppPageEndsTheBurstButTheSameAddressIsOpenedAgain) {
  NavigationState state;
  record_app_page(state, parse("https://tallowmere.test/tasks"));
  run_steps(state, {
                       {"https://foreign.test/a", seconds(0), {"https://tallowmere.test/tasks", true}},
                       {"https://foreign.test/a", seconds(1), {kRoot, false}},
                   });
  record_app_page(state, parse("https://tallowmere.test/calendar"));
  EXPECT_EQ(state.bounce_count, 0u);
  EXPECT_FALSE(state.last_bounce_at.has_value());
  EXPECT_EQ(state.last_bounced_url, "https://foreign.test/a");  // kept across app pages
  run_steps(state, {{"https://foreign.test/a", seconds(2), {"https://tallowmere.test/calendar", true}}});
}

TEST(BounceBack, AddressesAreComparedInTheirSerialisedForm) {
  NavigationState state;
  run_steps(state, {
                       {"https://FOREIGN.test/a", seconds(0), {kRoot, true}},
                       {"https://foreign.test:443/a", seconds(1), {kRoot, false}},  // same serialisation
                   });
}

}  // namespace
}  // namespace tallowmere::navigation
