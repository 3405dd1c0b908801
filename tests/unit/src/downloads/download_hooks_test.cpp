/*
 * Drives the download hooks through a fake window and looks at what comes out. A request fired at
 * the window yields a save target, a cancellation or an answer that comes later; updates on
 * running downloads become notifications and launcher progress. The fixture replaces the folder,
 * the browser, the clock and the question to the user, so its tests run without waiting. One
 * separate test leaves the defaults in place to exercise the real dialog path across threads.
 */
#include "src/downloads/download_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/paths.h"
#include "src/downloads/download_policy.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_clock.h"

namespace tallowmere::downloads {
namespace {

using shell::DownloadRequest;
using shell::DownloadUpdate;
using shell::DownloadUpdateKind;

struct DownloadHooksTest : ::testing::Test {
  navigation::testing::FakeApp fake;
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  // Read through the fixture at each call, so a test can replace it after SetUp, as the one
  // without a home folder does.
  Result<std::string> folder = std::string("/home/ada/Downloads");
  std::shared_ptr<shell::fake::FakeWindow> main;
  tallowmere::testing::FakeClock<> clock;
  // The questions asked: the site, and the function that takes the answer.
  std::vector<std::pair<std::string, std::function<void(bool)>>> questions;

  void SetUp() override {
    DownloadEnvironment env;
    env.folder = [this] { return folder; };
    env.open_externally = [opened = opened](const std::string& url) { opened->push_back(url); };
    env.now = clock.function();
    // Stores the callback instead of answering, which leaves the question open until a test calls
    // it with true or false.
    env.ask_user = [this](const std::string& site, std::function<void(bool)> answered) {
      questions.emplace_back(site, std::move(answered));
    };
    shell::WebViewHooks hooks;
    add_download_hooks(*fake.app, hooks, std::move(env));
    // The window takes the hooks by move, so they have to be complete before it is opened.
    main = fake.open_window("main", std::move(hooks));
  }

  static DownloadUpdate update(std::uint64_t id, DownloadUpdateKind kind) {
    DownloadUpdate u;
    u.id = id;
    u.kind = kind;
    return u;
  }
};

TEST_F(DownloadHooksTest, AnAppDownloadGoesIntoTheDownloadFolderUnderASafeName) {
  // The request holds the address, the page and the suggested name. Of "../../evil.sh" only the
  // last part survives, so the suggestion cannot lead out of the download folder.
  auto target =
      main->fire_download({"https://tallowmere.test/_api/f", "https://tallowmere.test/desktop", "../../evil.sh"});
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->folder, "/home/ada/Downloads");
  EXPECT_EQ(target->file_name, "evil.sh");
  EXPECT_TRUE(opened->empty());
  EXPECT_TRUE(fake.backend->notifications().empty());
}

TEST_F(DownloadHooksTest, AForeignDownloadIsCancelledAndOpenedInTheBrowser) {
  auto target = main->fire_download({"https://foreign.test/x.zip", "https://tallowmere.test/desktop", "x.zip"});
  EXPECT_FALSE(target.has_value());
  EXPECT_EQ(*opened, std::vector<std::string>{"https://foreign.test/x.zip"});
  // A file address is cancelled without being passed to the browser, so the count of opened
  // addresses stays at 1.
  EXPECT_FALSE(main->fire_download({"file:///etc/passwd", "https://tallowmere.test/desktop", "passwd"}).has_value());
  EXPECT_EQ(opened->size(), 1u);
}

TEST_F(DownloadHooksTest, NoDownloadFolderCancelsWithAFailureNotification) {
  // The address itself would be saved, so the missing folder is what cancels it. The user learns
  // the reason in a notification that also names the file.
  folder = fail(platform::kNoHomeFolder);
  EXPECT_FALSE(main->fire_download({"https://tallowmere.test/f", "", "report.csv"}).has_value());
  auto notes = fake.backend->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "Download failed");
  EXPECT_EQ(notes[0].body, std::string("report.csv: ") + platform::kNoHomeFolder);
}

// What became of downloads fired with deferred answers.
struct Answers {
  // The outer optional says whether an answer has come, the inner one whether it was a target or a
  // cancellation. A cancelled download thus counts as neither saved nor waiting.
  std::vector<std::optional<std::optional<shell::DownloadTarget>>> given;
  shell::DownloadAnswer slot(std::size_t index) {
    if (given.size() <= index) given.resize(index + 1);
    // Captures the index rather than a reference to the element, because a later resize may move
    // the elements. The Answers object itself must stay in place until the last answer has come.
    return [this, index](std::optional<shell::DownloadTarget> target) { given[index] = std::move(target); };
  }
  std::size_t saved() const {
    return std::count_if(given.begin(), given.end(), [](const auto& a) { return a && a->has_value(); });
  }
  std::size_t waiting() const {
    return std::count_if(given.begin(), given.end(), [](const auto& a) { return !a; });
  }
};

TEST_F(DownloadHooksTest, ManyDownloadsWithoutAClickWaitForTheUserOnce) {
  Answers answers;
  const DownloadRequest automatic{"blob:https://tallowmere.test/5f", "https://tallowmere.test/desktop", "a.csv"};
  // The clock stands still, so all seven fall within one minute. Five are saved, the sixth raises
  // the question and is held, and the seventh is held too without a second question.
  for (std::size_t i = 0; i < 7; ++i) main->fire_download(automatic, answers.slot(i));
  EXPECT_EQ(answers.saved(), 5u);
  EXPECT_EQ(answers.waiting(), 2u);
  ASSERT_EQ(questions.size(), 1u);
  // The site is the host of the blob's own origin, with scheme and path left out.
  EXPECT_EQ(questions[0].first, "tallowmere.test");
  // A click still saves at once while the question is open.
  DownloadRequest clicked = automatic;
  clicked.user_gesture = true;
  EXPECT_TRUE(main->fire_download(clicked).has_value());

  // One answer releases both held downloads, which takes the saved count from five to seven.
  questions[0].second(true);
  EXPECT_EQ(answers.saved(), 7u);
  EXPECT_EQ(answers.given[6]->value().folder, "/home/ada/Downloads");
  // Allowed: later ones are saved without asking again.
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(main->fire_download(automatic).has_value());
  EXPECT_EQ(questions.size(), 1u);
}

TEST_F(DownloadHooksTest, ABlockedSiteSavesNoMoreWithoutAClick) {
  Answers answers;
  const DownloadRequest automatic{"https://tallowmere.test/_api/file", "https://tallowmere.test/desktop", "a.csv"};
  for (std::size_t i = 0; i < 6; ++i) main->fire_download(automatic, answers.slot(i));
  ASSERT_EQ(questions.size(), 1u);
  questions[0].second(false);
  EXPECT_EQ(answers.saved(), 5u);
  EXPECT_EQ(answers.waiting(), 0u);  // the held one is cancelled
  // Ten minutes is far beyond the one-minute window, so the refusal that follows comes from the
  // remembered answer and not from the count. A click still gets through.
  clock.advance(std::chrono::minutes(10));
  EXPECT_FALSE(main->fire_download(automatic).has_value());
  DownloadRequest clicked = automatic;
  clicked.user_gesture = true;
  EXPECT_TRUE(main->fire_download(clicked).has_value());
}

// The program's own question: a dialog naming the site, asked off the
// interface thread, whose answer comes back to it.
TEST(DownloadHooksDialog, TheQuestionNamesTheSite) {
  navigation::testing::FakeApp fake;
  shell::WebViewHooks hooks;
  // No environment is passed, so the program's own dialog, clock and folder are used.
  add_download_hooks(*fake.app, hooks);
  auto main = fake.open_window("main", std::move(hooks));
  // Set before the sixth download, since the dialog may be answered on another thread as soon as
  // it is asked.
  fake.backend->answer_dialogs([](const shell::MessageDialog&) { return true; });
  std::optional<std::optional<shell::DownloadTarget>> sixth;
  const DownloadRequest automatic{"blob:https://app.tallowmere.test/5f", "https://tallowmere.test/desktop", "a"};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(main->fire_download(automatic).has_value());
  main->fire_download(automatic, [&](std::optional<shell::DownloadTarget> target) { sixth = std::move(target); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The answer comes back through the interface thread, whose part the test plays by draining the
  // backend. The deadline merely keeps a lost answer from hanging the run; normally the loop ends
  // as soon as the sixth is answered.
  while (!sixth && std::chrono::steady_clock::now() < deadline) {
    fake.backend->drain();
    std::this_thread::yield();
  }
  ASSERT_TRUE(sixth.has_value());
  EXPECT_TRUE(sixth->has_value());
  auto dialogs = fake.backend->dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, kManyDownloadsTitle);
  // Looks for the blob's host including "app.", which the page's host, tallowmere.test, would not
  // satisfy.
  EXPECT_NE(dialogs[0].message.find("app.tallowmere.test"), std::string::npos) << dialogs[0].message;
  EXPECT_EQ(dialogs[0].accept_label, kManyDownloadsAllow);
  EXPECT_EQ(dialogs[0].decline_label, kManyDownloadsBlock);
}

TEST_F(DownloadHooksTest, FinishedNotificationShowsTheFileWhenActivated) {
  auto done = update(7, DownloadUpdateKind::Finished);
  done.path = "/home/ada/Downloads/report (1).csv";
  done.file_name = "report (1).csv";
  main->fire_download_update(done);
  auto notes = fake.backend->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "Download finished");
  EXPECT_EQ(notes[0].body, "report (1).csv");
  ASSERT_TRUE(notes[0].on_default_action);
  auto events = fake.backend->events();
  // Finishing alone must not open the file manager. The file is revealed only when the
  // notification's action runs, and by its full path, while the body shows the bare name.
  EXPECT_EQ(std::count(events.begin(), events.end(), "reveal_file /home/ada/Downloads/report (1).csv"), 0);
  notes[0].on_default_action();
  events = fake.backend->events();
  EXPECT_EQ(events.back(), "reveal_file /home/ada/Downloads/report (1).csv");
}

TEST_F(DownloadHooksTest, FailedNotificationNamesTheFileAndTheReason) {
  auto failed = update(3, DownloadUpdateKind::Failed);
  failed.file_name = "report.csv";
  failed.reason = "Connection terminated unexpectedly";
  main->fire_download_update(failed);
  auto notes = fake.backend->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "Download failed");
  EXPECT_EQ(notes[0].body, "report.csv: Connection terminated unexpectedly");
  // There is no finished file to show, so the notification carries no action.
  EXPECT_FALSE(notes[0].on_default_action);
}

TEST_F(DownloadHooksTest, LauncherShowsTheMeanProgressWhileDownloadsRun) {
  auto progress = [&](std::uint64_t id, double fraction) {
    auto u = update(id, DownloadUpdateKind::Progress);
    u.progress = fraction;
    main->fire_download_update(u);
  };
  progress(1, 0.5);
  EXPECT_EQ(fake.backend->launcher_progress(), 0.5);
  // The mean of 0.5 and 0.0 is 0.25. These fractions are exact in binary, so comparing them with
  // EXPECT_EQ is sound.
  progress(2, 0.0);
  EXPECT_EQ(fake.backend->launcher_progress(), 0.25);
  // The mean moves from 0.25 to 0.2505, a change of 0.0005, so the history keeps its two entries.
  progress(2, 0.001);  // less than a percent: nothing new is sent
  const auto sent = fake.backend->launcher_progress_history().size();
  EXPECT_EQ(sent, 2u);
  auto finished = update(1, DownloadUpdateKind::Finished);
  finished.path = "/d/a";
  finished.file_name = "a";
  main->fire_download_update(finished);
  // Download 2 last reported 0.001, yet exactly 0.0 is expected: a fraction below one percent does
  // not show even when the mean is sent afresh.
  EXPECT_EQ(fake.backend->launcher_progress(), 0.0);  // only download 2 is left
  // A failed download leaves the mean just as a finished one does; otherwise the launcher's bar
  // would never go away.
  main->fire_download_update(update(2, DownloadUpdateKind::Failed));
  auto history = fake.backend->launcher_progress_history();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), std::nullopt);  // hidden once none runs
}

}  // namespace
}  // namespace tallowmere::downloads
