/*
 * Tests how the app asks its page before a quit or restart. The decision logic is first driven
 * alone, as a sequence of events that each return a step. The later tests run the whole path on a
 * fake backend: a request asks the page to close, the page's answer may bring up a dialog, and the
 * choice there ends the app or keeps it. A restart is asked for from a worker thread that blocks,
 * so the test's thread must keep running posted work meanwhile.
 */
#include "src/window/leave_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/fake/fake_backend.h"

namespace tallowmere::window {
namespace {

using shell::PageCloseAnswer;
using shell::fake::FakeBackend;
using shell::fake::FakeWindow;
using Step = LeaveAsk::Step;

enum class Event { Closes, AsksToStay, TimeUp, ChoseLeave, ChoseStay };

Step feed(LeaveAsk& ask, Event event) {
  switch (event) {
    case Event::Closes:
      return ask.on_page_closes();
    case Event::AsksToStay:
      return ask.on_page_asks_to_stay();
    case Event::TimeUp:
      return ask.on_time_up();
    case Event::ChoseLeave:
      return ask.on_dialog(true);
    case Event::ChoseStay:
      return ask.on_dialog(false);
  }
  // Reached by none of the listed events, since each case returns; it gives the function a value
  // on the path after the switch.
  return Step::Ignore;
}

TEST(LeaveAsk, EachEventSequenceGivesItsSteps) {
  struct Row {
    const char* name;
    std::vector<Event> events;
    std::vector<Step> steps;
  };
  // Steps pair with events by position. A time limit that passes while the dialog is up gives
  // Wait, so the user's later choice still counts. A dialog choice with no dialog shown is ignored
  // without settling anything, which is why the Closes after it still gives Leave.
  const Row rows[] = {
      {"no handler", {Event::Closes}, {Step::Leave}},
      {"the user stays", {Event::AsksToStay, Event::ChoseStay}, {Step::ShowDialog, Step::Stay}},
      {"the user leaves", {Event::AsksToStay, Event::ChoseLeave}, {Step::ShowDialog, Step::Leave}},
      {"a hung page", {Event::TimeUp}, {Step::Leave}},
      {"the limit is not the user's",
       {Event::AsksToStay, Event::TimeUp, Event::ChoseStay},
       {Step::ShowDialog, Step::Wait, Step::Stay}},
      {"a late answer after the limit",
       {Event::TimeUp, Event::AsksToStay, Event::Closes},
       {Step::Leave, Step::Ignore, Step::Ignore}},
      {"a close after the page asked",
       {Event::AsksToStay, Event::Closes, Event::ChoseStay},
       {Step::ShowDialog, Step::Ignore, Step::Stay}},
      {"a second answer", {Event::Closes, Event::TimeUp, Event::ChoseLeave}, {Step::Leave, Step::Ignore, Step::Ignore}},
      {"a choice without a dialog", {Event::ChoseStay, Event::Closes}, {Step::Ignore, Step::Leave}},
  };
  for (const auto& row : rows) {
    LeaveAsk ask;
    std::vector<Step> steps;
    for (Event e : row.events) steps.push_back(feed(ask, e));
    EXPECT_EQ(steps, row.steps) << row.name;
    // Holds even for rows that end in Ignore: an earlier event had already settled them, and later
    // events must not reopen the decision.
    EXPECT_TRUE(ask.decided()) << row.name;
  }
}

TEST(LeaveDialog, TheAppsOwnWords) {
  auto quit = leave_dialog(LeaveKind::Quit);
  EXPECT_EQ(quit.title, "Leave Tallowmere?");
  EXPECT_EQ(quit.message, "Changes you made may not be saved.");
  EXPECT_EQ(quit.accept_label, "Quit");
  EXPECT_EQ(quit.decline_label, "Stay");
  auto restart = leave_dialog(LeaveKind::Restart);
  EXPECT_EQ(restart.title, "Leave Tallowmere?");
  EXPECT_EQ(restart.accept_label, "Restart");
  EXPECT_EQ(restart.decline_label, "Stay");
}

// An application on the fake backend with its main window; the test's
// thread is the interface thread and runs posted work in pump().
struct World {
  // Declared first, so it is destroyed last: the app and the window handle are released before
  // this reference to the backend.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::unique_ptr<shell::App> app;
  std::shared_ptr<FakeWindow> main;

  World() {
    shell::AppBuilder builder;
    builder.on_quit_request(quit_asking_page);
    auto built = builder.build(backend);
    EXPECT_TRUE(built.ok());
    app = std::move(*built);
    // The backend is attached after build() has made the app and before the main window is
    // created.
    backend->attach(*app);
    shell::WindowOptions options;
    options.label = "main";
    EXPECT_TRUE(backend->create_window(options).ok());
    main = backend->fake_window("main");
    // Drops the calls recorded while the window was set up, so that tests can compare the whole
    // call list.
    main->clear_calls();
  }

  // Runs posted work until the condition holds (at most ten seconds).
  bool pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before any work is drained, so one that already holds returns at
    // once. The short sleep gives other threads time to post work between rounds.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      backend->drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  int count(const std::string& call) {
    auto calls = main->calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
};

TEST(QuitAskingPage, APageWithoutAHandlerQuitsAtOnceWithoutADialog) {
  World w;
  w.backend->fire_quit_request();
  // No pump() is needed here: the page's answer and the exit both happen inside
  // fire_quit_request().
  EXPECT_EQ(w.backend->exit_code(), 0);
  EXPECT_EQ(w.main->calls(), std::vector<std::string>{"ask_page_to_close"});
  EXPECT_TRUE(w.backend->dialogs().empty());
}

TEST(QuitAskingPage, StayKeepsTheAppRunningAndTellsThePage) {
  World w;
  ASSERT_TRUE(w.main->hide().ok());
  // Holding the close leaves the page's answer open until answer_page_close() supplies it, so the
  // exit code is still empty right after the request.
  w.main->hold_page_close(true);
  w.backend->answer_dialogs([](const shell::MessageDialog&) { return false; });
  w.backend->fire_quit_request();
  EXPECT_FALSE(w.backend->exit_code().has_value());
  ASSERT_TRUE(w.main->answer_page_close(PageCloseAnswer::AsksToStay));
  ASSERT_TRUE(w.pump([&] { return w.count("page_stayed") == 1; }));
  ASSERT_EQ(w.backend->dialogs().size(), 1u);
  EXPECT_EQ(w.backend->dialogs()[0].accept_label, "Quit");
  // The page that asks is shown to the user.
  EXPECT_TRUE(w.main->state().visible);
  // Runs whatever is still queued, so that an exit posted late would show up in the next check.
  w.backend->drain();
  EXPECT_FALSE(w.backend->exit_code().has_value());

  // Asked again later, the page is asked again.
  w.main->hold_page_close(false);
  w.backend->fire_quit_request();
  EXPECT_EQ(w.backend->exit_code(), 0);
}

TEST(QuitAskingPage, QuitInTheDialogEndsTheAppAndLetsThePageGo) {
  World w;
  w.main->hold_page_close(true);
  w.backend->answer_dialogs([](const shell::MessageDialog&) { return true; });
  w.backend->fire_quit_request();
  ASSERT_TRUE(w.main->answer_page_close(PageCloseAnswer::AsksToStay));
  ASSERT_TRUE(w.pump([&] { return w.backend->exit_code().has_value(); }));
  EXPECT_EQ(w.backend->exit_code(), 0);
  EXPECT_EQ(w.count("page_left"), 1);
}

TEST(QuitAskingPage, APageThatNeverAnswersDoesNotHoldTheQuit) {
  World w;
  w.main->hold_page_close(true);
  // Set from the callback's argument, so pump() succeeds only if the callback runs with true; a
  // call with false would run into its time limit.
  bool left = false;
  ask_page_then(
      *w.app, LeaveKind::Quit, [&](bool leave) { left = leave; }, std::chrono::milliseconds(50));
  ASSERT_TRUE(w.pump([&] { return left; }));
  EXPECT_TRUE(w.backend->dialogs().empty());
  // Its late question is answered so that the engine lets it go.
  ASSERT_TRUE(w.main->answer_page_close(PageCloseAnswer::AsksToStay));
  // By now the request is already settled as Leave, so the late question gets "page_left" directly
  // and no dialog appears.
  EXPECT_EQ(w.count("page_left"), 1);
  EXPECT_TRUE(w.backend->dialogs().empty());
}

TEST(QuitAskingPage, RequestsWhileThePageIsAskedShareItsOutcome) {
  World w;
  w.main->hold_page_close(true);
  std::vector<bool> outcomes;
  ask_page_then(*w.app, LeaveKind::Quit, [&](bool leave) { outcomes.push_back(leave); });
  ask_page_then(*w.app, LeaveKind::Restart, [&](bool leave) { outcomes.push_back(leave); });
  // The second request joins the one in progress although its kind differs: the page is asked
  // once, and its single answer reaches both callbacks.
  EXPECT_EQ(w.count("ask_page_to_close"), 1);
  ASSERT_TRUE(w.main->answer_page_close(PageCloseAnswer::Closes));
  EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
}

TEST(QuitAskingPage, WithoutAMainWindowTheQuitGoesOn) {
  World w;
  w.backend->remove_window("main");
  w.backend->fire_quit_request();
  EXPECT_EQ(w.backend->exit_code(), 0);
}

TEST(PageLetsRestart, AWorkerWaitsForTheUsersChoiceInTheRestartDialog) {
  for (bool choice : {false, true}) {
    World w;
    w.main->hold_page_close(true);
    w.backend->answer_dialogs([choice](const shell::MessageDialog&) { return choice; });
    std::optional<bool> result;
    std::atomic<bool> finished{false};
    // page_lets_restart() blocks until there is an outcome, so it runs on its own thread while
    // this one pumps.
    std::thread worker([&] {
      result = page_lets_restart(*w.app);
      finished = true;
    });
    // The condition also acts: the worker may not have asked the page yet, so the answer is
    // offered again on each round until it is accepted.
    ASSERT_TRUE(w.pump([&] { return w.main->answer_page_close(PageCloseAnswer::AsksToStay); }));
    // The worker's answer comes through the interface thread.
    EXPECT_TRUE(w.pump([&] { return finished.load(); }));
    // Joining before result is read makes the worker's write to it visible here.
    worker.join();
    EXPECT_EQ(w.count(choice ? "page_left" : "page_stayed"), 1);
    EXPECT_EQ(result, choice);
    ASSERT_EQ(w.backend->dialogs().size(), 1u);
    EXPECT_EQ(w.backend->dialogs()[0].accept_label, "Restart");
    // Permission to restart does not itself end the app, whichever choice was made.
    EXPECT_FALSE(w.backend->exit_code().has_value());
  }
}

TEST(PageLetsRestart, AnExitWhileTheUserDecidesEndsTheWait) {
  World w;
  w.main->hold_page_close(true);
  std::optional<bool> result;
  std::thread worker([&] { result = page_lets_restart(*w.app); });
  // Waits until the page has been asked, so that the cleanup hits a request that is under way and
  // will get no answer.
  ASSERT_TRUE(w.pump([&] { return w.count("ask_page_to_close") == 1; }));
  w.app->run_exit_cleanup();  // the tasks shut down
  // This blocks the thread that runs posted work, so the worker must be able to finish without
  // another drain.
  worker.join();
  // An empty optional does not equal false, so this also shows that the worker got an answer
  // rather than none.
  EXPECT_EQ(result, false);
}

}  // namespace
}  // namespace tallowmere::window
