/*
 * Runs whole update passes with the real check against a fake feed, while dialogs, download and
 * restart are recorded. A pass takes a guard, builds an updater, asks the feed, prompts, installs
 * and restarts; the flag it is called with says whether the user started it, which decides if "no
 * update" and failures are shown. The guard is shared by the whole process, so each way out of a
 * pass must release it. The last tests cover copies without the bundle marker and the timer that
 * starts the periodic passes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "src/updater/update_check.h"
#include "src/updater/update_tasks.h"
#include "src/updater/update_texts.h"
#include "tests/support/fake_http.h"

namespace tallowmere::updater::flow {
namespace {

using testing::FakeHttpClient;
using testing::json_answer;

// Serves as the updater's endpoint, as the fake's route and as part of the expected error text, so
// the three cannot drift apart.
const char* kFeed = "https://tallowmere.test/downloads/latest.json";

// A pass wired to the real check over a fake feed, with recorded dialogs,
// installs and restarts.
class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder, so tests that run at the same time do not remove each
    // other's marker.
    bundle_ = std::filesystem::path(::testing::TempDir()) /
              ("flow-bundle-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(bundle_);
    // The marker's presence is what makes this a copy that updates itself; its content is empty.
    std::ofstream(bundle_ / std::string(platform::kBundleMarkerFile)) << "";
    http_ = std::make_shared<FakeHttpClient>();

    deps_.product_name = "Tallowmere";
    // Must name the same version as host.current_version below: this one appears in the dialogs,
    // the other is what the check compares.
    deps_.current_version = "0.1.3";
    deps_.build_updater = [this](std::chrono::milliseconds timeout) {
      timeouts_.push_back(timeout);
      UpdaterSettings settings;
      settings.endpoints = {kFeed};
      UpdaterHost host;
      host.http = http_;
      host.current_version = {0, 1, 3, {}, {}};
      host.profile = platform::OsProfile::Linux;
      // The executable need not exist; its path tells the check in which folder to look for the
      // marker.
      host.executable_path = [exe = bundle_ / "tallowmere"]() -> Result<std::filesystem::path> { return exe; };
      return build_updater(settings, timeout, host);
    };
    deps_.check_for_update = [](const Updater& updater) { return check_for_update(updater); };
    // Reports a complete download before giving the prepared result, so even a failing install has
    // gone through the progress calls.
    deps_.fetch_and_install = [this](const UpdateRecord& update, const OnChunk& on_chunk, const OnDownloaded& done) {
      installs_.push_back(update.version);
      on_chunk(3, 3);
      done();
      return install_result_;
    };
    deps_.show_dialog = [this](const shell::MessageDialog& dialog) {
      // The lock covers tests that run a pass on a second thread.
      std::lock_guard lock(mutex_);
      dialogs_.push_back(dialog);
      // Notes whether the guard is held while the dialog is up, which differs between the kinds of
      // dialog.
      guard_during_dialog_.push_back(update_check_guard().load());
      return answer_;
    };
    deps_.restart = [this] { ++restarts_; };
  }

  void TearDown() override {
    // A guard left set would make the passes of later tests return at once, so the leak is
    // reported where it happens.
    EXPECT_FALSE(update_check_guard().load()) << "a pass left the guard set";
    std::filesystem::remove_all(bundle_);
  }

  // The answer stays in place, so several passes can use one offer.
  void offer(const std::string& release_json) { http_->answer(kFeed, json_answer(release_json)); }

  std::filesystem::path bundle_;
  std::shared_ptr<FakeHttpClient> http_;
  UpdateCheckDeps deps_;
  std::mutex mutex_;
  std::vector<shell::MessageDialog> dialogs_;
  std::vector<bool> guard_during_dialog_;
  std::vector<std::chrono::milliseconds> timeouts_;
  std::vector<std::string> installs_;
  UpdateResult<void> install_result_;
  bool answer_ = false;
  int restarts_ = 0;
};

// The notes have white space at both ends, so the prompt tests also show the trimming. The address
// and signature are never used here, because the install step is replaced.
const char* kRelease020 =
    R"({"version":"0.2.0","notes":"  Fixes\n","url":"https://dl.test/p.tar.gz","signature":"U0lH"})";

// An equal version is not an update. The user asked, so an answer is due; it is shown with the
// guard still held, and the empty labels leave the dialog its default button.
TEST_F(UpdateFlow, ManualCheckWithoutUpdateShowsTheLatestDialog) {
  offer(R"({"version":"0.1.3","url":"https://dl.test/p.tar.gz","signature":"U0lH"})");
  run_update_check(deps_, true);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, "Tallowmere");
  EXPECT_EQ(dialogs_[0].message, "Tallowmere 0.1.3 is the latest version.");
  EXPECT_EQ(dialogs_[0].kind, shell::DialogKind::Info);
  EXPECT_EQ(dialogs_[0].accept_label, "");
  EXPECT_EQ(dialogs_[0].decline_label, "");
  EXPECT_EQ(guard_during_dialog_, std::vector<bool>{true});
  EXPECT_EQ(timeouts_, std::vector<std::chrono::milliseconds>{std::chrono::seconds(20)});
}

TEST_F(UpdateFlow, PeriodicCheckWithoutUpdateShowsNothing) {
  // Status 204 is the feed's way of saying that there is no update, so it must not be treated as a
  // failure.
  http_->answer(kFeed, testing::respond(204));
  run_update_check(deps_, false);
  EXPECT_TRUE(dialogs_.empty());
}

// How the pass was started changes nothing once an update is found. The answer stays false, so
// each round ends at the prompt and the next can offer the same release.
TEST_F(UpdateFlow, BothModesPromptWithTrimmedNotes) {
  for (bool manual : {true, false}) {
    dialogs_.clear();
    offer(kRelease020);
    run_update_check(deps_, manual);
    ASSERT_EQ(dialogs_.size(), 1u) << manual;
    EXPECT_EQ(dialogs_[0].title, "Update available");
    EXPECT_EQ(dialogs_[0].message,
              "Tallowmere 0.2.0 is available (you have 0.1.3).\n\nFixes\n\nThe app will restart after installing.");
    EXPECT_EQ(dialogs_[0].kind, shell::DialogKind::Info);
    EXPECT_EQ(dialogs_[0].accept_label, "Update now");
    EXPECT_EQ(dialogs_[0].decline_label, "Later");
  }
}

TEST(UpdateTexts, EmptyNotesLeaveNoNotesPart) {
  UpdateRecord update;
  update.current_version = "0.1.3";
  update.version = "0.2.0";
  const std::string bare = "Tallowmere 0.2.0 is available (you have 0.1.3).\n\nThe app will restart after installing.";
  // Missing, empty and blank notes must all give the same text, without a gap of empty lines. The
  // last value is white space outside ASCII, which a plain isspace loop over the bytes would not
  // be sure to remove.
  for (std::optional<std::string> notes :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t\r\n"),
        std::optional<std::string>("\xC2\xA0\xE3\x80\x80")}) {
    update.notes = notes;
    EXPECT_EQ(prompt_dialog(update).message, bare);
  }
  // Only the ends are trimmed: the line break and the two spaces before "line two" belong to the
  // notes and stay.
  update.notes = "\xE2\x80\x83Line one\n  line two \xC2\xA0";
  EXPECT_EQ(prompt_dialog(update).message,
            "Tallowmere 0.2.0 is available (you have 0.1.3).\n\nLine one\n  line two\n\nThe app will restart after "
            "installing.");
}

// The accepted update's download shows its share on the launcher entry and
// hides it when it ends, whether the install then succeeds or fails.
TEST_F(UpdateFlow, TheDownloadShowsItsProgressUntilItEnds) {
  std::vector<std::optional<double>> shown;
  deps_.show_progress = [&](std::optional<double> fraction) { shown.push_back(fraction); };
  for (bool succeeds : {true, false}) {
    shown.clear();
    deps_.fetch_and_install = [&](const UpdateRecord&, const OnChunk& on_chunk,
                                  const OnDownloaded& done) -> UpdateResult<void> {
      // A chunk gives its own size, not the running total, so the pass has to add up: 1 of 4 is
      // 0.25, another 1 makes 0.5, and the last 2 make 1.0. done() then sends the empty value that
      // hides the bar.
      on_chunk(1, 4);
      on_chunk(1, 4);
      EXPECT_EQ(shown.back(), 0.5) << "shown while the download runs";
      on_chunk(2, 4);
      done();
      if (succeeds) return {};
      return update_fail(UpdateErrorKind::SignatureRejected, "The signature verification failed");
    };
    answer_ = true;
    offer(kRelease020);
    run_update_check(deps_, true);
    // At least four, because the pass may hide the bar once more at its end. The first four values
    // and the last one are fixed, the number of hides is not.
    ASSERT_GE(shown.size(), 4u) << succeeds;
    EXPECT_EQ(std::vector<std::optional<double>>(shown.begin(), shown.begin() + 4),
              (std::vector<std::optional<double>>{0.25, 0.5, 1.0, std::nullopt}))
        << succeeds;
    EXPECT_EQ(shown.back(), std::nullopt) << succeeds;
  }
  // A download that breaks off before its end hides it too, and one of
  // unknown length shows nothing.
  for (std::optional<std::uint64_t> total : {std::optional<std::uint64_t>(4), std::optional<std::uint64_t>()}) {
    shown.clear();
    deps_.fetch_and_install = [&](const UpdateRecord&, const OnChunk& on_chunk,
                                  const OnDownloaded&) -> UpdateResult<void> {
      // done() is not called, as in a download that breaks off. With a total of 4 the bar shows
      // 0.25 and must then be hidden by the pass itself; without a total there is no share to work
      // out, so only the hiding is seen.
      on_chunk(1, total);
      return update_fail(UpdateErrorKind::HttpFailure, "Connection reset by peer");
    };
    offer(kRelease020);
    run_update_check(deps_, true);
    if (total) {
      EXPECT_EQ(shown, (std::vector<std::optional<double>>{0.25, std::nullopt}));
    } else {
      EXPECT_EQ(shown, (std::vector<std::optional<double>>{std::nullopt}));
    }
  }
}

TEST_F(UpdateFlow, LaterEndsThePassWithNothingElse) {
  offer(kRelease020);
  answer_ = false;
  run_update_check(deps_, true);
  EXPECT_EQ(dialogs_.size(), 1u);
  EXPECT_TRUE(installs_.empty());
  EXPECT_EQ(restarts_, 0);

  // The same update is offered again at the next check.
  run_update_check(deps_, true);
  // Declining is not remembered, so the second pass prompts again.
  EXPECT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[1].title, "Update available");
}

// A periodic pass installs just like a manual one once the user agrees. No further dialog follows,
// as the restart itself is the sign of success.
TEST_F(UpdateFlow, UpdateNowInstallsAndRestarts) {
  offer(kRelease020);
  answer_ = true;
  run_update_check(deps_, false);
  EXPECT_EQ(installs_, std::vector<std::string>{"0.2.0"});
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(dialogs_.size(), 1u);
}

TEST_F(UpdateFlow, APageThatKeepsTheUserPostponesTheRestartAfterTheInstall) {
  offer(kRelease020);
  answer_ = true;
  std::vector<int> restarts_when_asked;
  deps_.page_lets_restart = [&] {
    // Stores the restart count at the moment of asking: 0 shows that the page is asked before the
    // restart and not after it.
    restarts_when_asked.push_back(restarts_);
    return false;
  };
  run_update_check(deps_, false);
  EXPECT_EQ(installs_, std::vector<std::string>{"0.2.0"});
  EXPECT_EQ(restarts_when_asked, std::vector<int>{0});  // asked once, after the install
  EXPECT_EQ(restarts_, 0);

  deps_.page_lets_restart = [] { return true; };
  // The running version is still 0.1.3, so the feed's release is offered again, and this time the
  // page lets the restart go ahead.
  run_update_check(deps_, false);
  EXPECT_EQ(restarts_, 1);
}

// Unlike the "latest version" dialog, the warning appears with the guard already free, so a new
// check can start while it is still open. The text is a fixed first line followed by the error's
// own message.
TEST_F(UpdateFlow, ManualFailureShowsTheWarningAfterReleasingTheGuard) {
  // No route for the feed: the fake refuses the connection.
  run_update_check(deps_, true);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, "Tallowmere");
  EXPECT_EQ(dialogs_[0].message, std::string("Could not check for updates.\n\nerror sending request for url (") +
                                     kFeed + "): Connection refused");
  EXPECT_EQ(dialogs_[0].kind, shell::DialogKind::Warning);
  EXPECT_EQ(dialogs_[0].accept_label, "");
  EXPECT_EQ(guard_during_dialog_, std::vector<bool>{false});
}

TEST_F(UpdateFlow, PeriodicFailureShowsNothing) {
  // Nothing answers at the feed, as in the test above, but the user did not ask for this check and
  // is not disturbed.
  run_update_check(deps_, false);
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(UpdateFlow, FailedDownloadAfterUpdateNowUsesTheSameFailureDialog) {
  offer(kRelease020);
  answer_ = true;
  install_result_ =
      update_fail(UpdateErrorKind::DownloadRefused, "`Download request failed with status: 404 Not Found`");
  run_update_check(deps_, true);
  // The prompt comes first and the warning second. The error's message is passed on as it is,
  // backticks included.
  ASSERT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[1].message,
            "Could not check for updates.\n\n`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(restarts_, 0);

  // The same failure in a periodic pass stays silent even though the user accepted the update.
  dialogs_.clear();
  run_update_check(deps_, false);
  EXPECT_EQ(dialogs_.size(), 1u);  // the prompt only
}

// The first pass runs on its own thread and is held inside its prompt, so the second one certainly
// starts while the guard is taken.
TEST_F(UpdateFlow, ASecondPassWhileOneRunsReturnsAtOnce) {
  offer(kRelease020);
  std::promise<void> prompt_open;
  std::promise<bool> answer;
  auto answer_future = answer.get_future().share();
  deps_.show_dialog = [&](const shell::MessageDialog& dialog) {
    {
      // The lock is given up before the wait below. Held any longer, it would block the main
      // thread, which takes it to read dialogs_.
      std::lock_guard lock(mutex_);
      dialogs_.push_back(dialog);
    }
    prompt_open.set_value();
    return answer_future.get();
  };
  std::thread first([this] { run_update_check(deps_, false); });
  // The wait has a limit, so a first pass that never prompts makes the test fail instead of hang.
  bool opened = prompt_open.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (opened) {
    run_update_check(deps_, true);  // returns without any dialog
    std::lock_guard lock(mutex_);
    EXPECT_EQ(dialogs_.size(), 1u);
    // One request in all: the second pass gave up at the guard, before it reached the feed.
    EXPECT_EQ(http_->requests().size(), 1u);
  }
  // Sent whether or not the prompt opened, since the join would otherwise wait for ever on a
  // prompt that came late.
  answer.set_value(false);
  first.join();
  // Checked only after the join: leaving the test while the thread is still joinable would end the
  // whole program.
  EXPECT_TRUE(opened) << "the first pass never showed its prompt";
}

// Whatever ends a pass, the guard is free for the next one: an exception
// from any step included.
TEST_F(UpdateFlow, AnExceptionInAnyStepStillReleasesTheGuard) {
  offer(kRelease020);
  answer_ = true;
  struct Step {
    const char* name;
    std::function<void(UpdateCheckDeps&)> break_it;
  };
  const std::vector<Step> steps = {
      {"build",
       [](UpdateCheckDeps& d) {
         // An exception is not turned into a failure dialog but goes on to the caller, so the
         // guard has to be freed while the stack unwinds.
         d.build_updater = [](auto) -> UpdateResult<Updater> { throw std::runtime_error("x"); };
       }},
      {"check",
       [](UpdateCheckDeps& d) {
         d.check_for_update = [](const Updater&) -> UpdateResult<std::optional<UpdateRecord>> {
           throw std::bad_alloc();
         };
       }},
      {"dialog",
       [](UpdateCheckDeps& d) {
         d.show_dialog = [](const shell::MessageDialog&) -> bool { throw std::runtime_error("x"); };
       }},
      {"install",
       [](UpdateCheckDeps& d) {
         d.fetch_and_install = [](const UpdateRecord&, const OnChunk&, const OnDownloaded&) -> UpdateResult<void> {
           throw std::runtime_error("x");
         };
       }},
  };
  for (const auto& step : steps) {
    // Works on a copy, so the broken steps do not pile up and deps_ is still whole for the pass
    // after the loop.
    UpdateCheckDeps deps = deps_;
    step.break_it(deps);
    EXPECT_ANY_THROW(run_update_check(deps, true)) << step.name;
    EXPECT_FALSE(update_check_guard().load()) << "the guard stayed set after the " << step.name << " step threw";
  }
  // And a later manual pass runs in full.
  run_update_check(deps_, true);
  // The count is 1 because the broken passes never reached the recording install; a guard left set
  // would make it 0.
  EXPECT_EQ(installs_.size(), 1u);
}

// A copy without the bundle marker: the system's package manager updates it.
class PackageManagedFlow : public UpdateFlow {
 protected:
  // The base has to run first, as it writes the marker that is removed here. Its teardown, with
  // the guard check, still applies.
  void SetUp() override {
    UpdateFlow::SetUp();
    std::filesystem::remove(bundle_ / std::string(platform::kBundleMarkerFile));
  }
};

TEST_F(PackageManagedFlow, ManualCheckTellsAboutTheNewerReleaseAndInstallsNothing) {
  offer(kRelease020);
  // Set to true on purpose: even an accepted dialog must not start an install in this kind of
  // copy.
  answer_ = true;
  run_update_check(deps_, true);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, "Update available");
  EXPECT_EQ(
      dialogs_[0].message,
      "Tallowmere 0.2.0 is available (you have 0.1.3).\n\nThis copy is updated by your system's package manager.");
  EXPECT_EQ(dialogs_[0].kind, shell::DialogKind::Info);
  EXPECT_TRUE(dialogs_[0].accept_label.empty()) << "the single OK button";
  EXPECT_TRUE(dialogs_[0].decline_label.empty());
  EXPECT_TRUE(installs_.empty());
  EXPECT_EQ(restarts_, 0);
}

TEST_F(PackageManagedFlow, ManualCheckWithoutANewerReleaseShowsTheLatestDialog) {
  offer(R"({"version":"0.1.3","url":"https://dl.test/p.tar.gz","signature":"U0lH"})");
  run_update_check(deps_, true);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].message, "Tallowmere 0.1.3 is the latest version.");
}

TEST_F(PackageManagedFlow, ManualCheckReportsAFeedFailure) {
  run_update_check(deps_, true);  // nothing answers at the feed address
  ASSERT_EQ(dialogs_.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this compares the
  // beginning and leaves the rest of the message free.
  EXPECT_EQ(dialogs_[0].message.rfind("Could not check for updates.\n\nerror sending request", 0), 0u)
      << dialogs_[0].message;
}

TEST_F(PackageManagedFlow, PeriodicCheckStaysSilentAndAsksNothing) {
  offer(kRelease020);
  run_update_check(deps_, false);
  EXPECT_TRUE(dialogs_.empty());
  // The pass ends before any request, since a periodic pass could do nothing with the result in a
  // copy it may not replace.
  EXPECT_TRUE(http_->requests().empty());
  EXPECT_TRUE(installs_.empty());
}

TEST(PeriodicUpdates, FirstAfterEightSecondsThenDailyUntilExit) {
  std::vector<double> sleeps;
  int passes = 0;
  std::vector<std::string> order;
  auto sleep = [&](double seconds) {
    sleeps.push_back(seconds);
    order.push_back("sleep");
    // The size already includes this sleep: 1 and 2 return true and a pass follows, 3 returns
    // false and ends the loop. That makes three sleeps but two passes.
    return sleeps.size() < 3;  // the application exits during the third sleep
  };
  run_periodic_updates(sleep, [&] {
    ++passes;
    order.push_back("pass");
  });
  // Eight seconds after the start, then 86400 seconds, which is 24 hours, between passes.
  EXPECT_EQ(sleeps, (std::vector<double>{8, 86400, 86400}));
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(order, (std::vector<std::string>{"sleep", "pass", "sleep", "pass", "sleep"}));
}

TEST(PeriodicUpdates, ExitDuringTheFirstWaitRunsNoPass) {
  int passes = 0;
  // The sleep's result has to be looked at before the pass runs, or an app that is closing would
  // still start a check.
  run_periodic_updates([](double) { return false; }, [&] { ++passes; });
  EXPECT_EQ(passes, 0);
}

}  // namespace
}  // namespace tallowmere::updater::flow
