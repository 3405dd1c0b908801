// The engine's error page never replaces a load the shell asked for, and a
// load that waits for an error page is always sent in the end.
#include "shell/error_page_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowmere::shell {
namespace {

// Plays engine events against a guard and writes down what the shell does:
// "send X" (a load goes to the engine), "wait X", "error page" (the engine's
// own page is let through), "no error page".
// Steps: "request X", "started", "committed", "finished", "error X" (the
// load of X failed), "cancelled X", "give up".
std::vector<std::string> play(const std::vector<std::string>& steps) {
  // One guard lives through all steps of a row, because its answers depend on the events before
  // them.
  ErrorPageGuard guard;
  std::vector<std::string> trace;
  // Sends a waiting load that the guard has handed back. The shell must request it again like any
  // other load, so this request is part of the sequence and not just a check: it tells the guard
  // the load is on its way. An answer of false would mean that the load waits a second time.
  auto send = [&](const std::optional<std::string>& address) {
    if (!address) return;
    EXPECT_TRUE(guard.request(*address)) << "a handed-out load must go at once";
    trace.push_back("send " + *address);
  };
  for (const auto& step : steps) {
    if (step.rfind("request ", 0) == 0) {
      const std::string address = step.substr(8);
      // True sends the load to the engine now. False means the guard keeps the address until a
      // later event hands it out.
      trace.push_back((guard.request(address) ? "send " : "wait ") + address);
    } else if (step == "started") {
      send(guard.load_started());
    } else if (step == "committed") {
      // A commit hands out nothing, unlike a start or a finish: a waiting load stays back until
      // the error page has finished.
      guard.load_committed();
    } else if (step == "finished") {
      send(guard.load_finished());
    } else if (step.rfind("error ", 0) == 0 || step.rfind("cancelled ", 0) == 0) {
      // rfind with position 0 is a prefix test. The address is what follows the first space, so
      // "cancelled landing" yields "landing".
      const bool error = step.rfind("error ", 0) == 0;
      const std::string address = step.substr(step.find(' ') + 1);
      auto answer =
          guard.load_failed(error ? ErrorPageGuard::Failure::Error : ErrorPageGuard::Failure::Cancelled, address);
      // An error is traced with either answer, a cancelled load just when its page is held back.
      // That is why the row with "cancelled landing" and nothing waiting goes straight from "send
      // landing" to "send offline".
      if (error || !answer.show_error_page) trace.push_back(answer.show_error_page ? "error page" : "no error page");
      // Comes after the page's line, so a trace reads "no error page" and then "send offline".
      send(answer.send_now);
    } else if (step == "give up") {
      send(guard.stop_waiting());
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
  }
  return trace;
}

using Trace = std::vector<std::string>;

struct Case {
  const char* name;
  std::vector<std::string> steps;
  Trace expected;
};

// The order of request and failure decides. If offline is requested before landing's failure is
// reported, the page for landing is left out, as it would replace offline. If the failure comes
// first, its page is already on the way and offline waits. A "finished" straight after the error
// belongs to the failed load, so a request made after it still waits; the one after the page's own
// start and commit releases it. The first start after an error counts as the page's, a second as
// another load's.
TEST(ErrorPageGuard, OrdersOfEvents) {
  const std::vector<Case> cases = {
      {"an earlier load's failure reported after the request leaves out its error page",
       {"request landing", "started", "request offline", "error landing", "finished", "started", "committed",
        "finished"},
       {"send landing", "send offline", "no error page"}},
      {"also when the request was sent before the failed load had even started",
       {"request landing", "request offline", "started", "error landing", "started", "committed", "finished"},
       {"send landing", "send offline", "no error page"}},
      {"a request made while a failure's error page loads waits until it has finished",
       {"request landing", "started", "error landing", "finished", "request offline", "started", "committed",
        "finished"},
       {"send landing", "error page", "wait offline", "send offline"}},
      {"a requested load that fails itself gets the error page",
       {"request landing", "started", "error landing"},
       {"send landing", "error page"}},
      {"so does the next request's own failure",
       {"request landing", "started", "request reload", "started", "error reload"},
       {"send landing", "send reload", "error page"}},
      {"after a commit, a failure is the new load's own",
       {"request landing", "started", "committed", "finished", "started", "error elsewhere"},
       {"send landing", "error page"}},
      {"a cancelled load shows no error page, so nothing waits",
       {"request landing", "started", "cancelled landing", "request offline"},
       {"send landing", "send offline"}},
      {"another load taking the error page's place sends the waiting one",
       {"started", "error landing", "started", "request offline", "started"},
       {"error page", "wait offline", "send offline"}},
      {"an error page whose load is cancelled sends the waiting one, with no error page after it",
       {"started", "error landing", "started", "request offline", "cancelled landing"},
       {"error page", "wait offline", "no error page", "send offline"}},
      {"the latest waiting request is the one sent",
       {"started", "error landing", "request first", "request second", "started", "committed", "finished"},
       {"error page", "wait first", "wait second", "send second"}},
      {"giving up on the error page sends the waiting one",
       {"started", "error landing", "request offline", "give up", "started", "committed", "finished"},
       {"error page", "wait offline", "send offline"}},
      {"after the error page, requests go at once again",
       {"started", "error landing", "started", "committed", "finished", "request offline"},
       {"error page", "send offline"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(play(c.steps), c.expected) << c.name;
  }
}

// A start and then an error put the guard in the state where the engine's page is loading, and in
// that state a request is held.
TEST(ErrorPageGuard, WaitingIsReportedUntilTheRequestIsHandedOut) {
  ErrorPageGuard guard;
  guard.load_started();
  // Stops the test on failure, since the checks below mean nothing unless an error page is on its
  // way.
  ASSERT_TRUE(guard.load_failed(ErrorPageGuard::Failure::Error, "landing").show_error_page);
  EXPECT_FALSE(guard.request("offline"));
  EXPECT_TRUE(guard.waiting());
  EXPECT_EQ(guard.stop_waiting(), std::optional<std::string>("offline"));
  EXPECT_FALSE(guard.waiting());
  // The address was handed out by the first call; giving it again would make the shell send the
  // same load twice.
  EXPECT_EQ(guard.stop_waiting(), std::nullopt);
}

}  // namespace
}  // namespace tallowmere::shell
