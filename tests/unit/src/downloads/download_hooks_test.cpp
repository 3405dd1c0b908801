#include "src/downloads/download_hooks.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "src/downloads/download_policy.h"
#include "tests/support/fake_app.h"

namespace tallowmere::downloads {
namespace {

using shell::DownloadRequest;
using shell::DownloadUpdate;
using shell::DownloadUpdateKind;

TEST(DecideDownload, AppHostsSaveForeignHostsGoToTheBrowser) {
  struct Row {
    const char* url;
    const char* page;
    DownloadAction expected;
  };
  const Row rows[] = {
      {"https://tallowmere.test/_api/files/report.csv", "https://tallowmere.test/desktop", DownloadAction::Save},
      {"http://tallowmere.test/x.pdf", "", DownloadAction::Refuse},  // plain http is not the app's
      {"http://foreign.test/x.pdf", "", DownloadAction::OpenExternally},
      {"https://files.app.tallowmere.test/x", "https://tallowmere.test/cases", DownloadAction::Save},
      {"https://foreign.test/x.zip", "https://tallowmere.test/desktop", DownloadAction::OpenExternally},
      {"https://nottallowmere.test/x.zip", "https://tallowmere.test/desktop", DownloadAction::OpenExternally},
      {"https://127.0.0.1/x", "https://tallowmere.test/desktop", DownloadAction::OpenExternally},
      {"blob:https://tallowmere.test/5f0c", "https://tallowmere.test/desktop", DownloadAction::Save},
      {"data:text/csv,a%2Cb", "https://app.tallowmere.test/cases", DownloadAction::Save},
      {"blob:https://foreign.test/5f0c", "https://foreign.test/page", DownloadAction::Refuse},
      {"data:text/plain,x", "", DownloadAction::Refuse},
      {"data:text/plain,x", "about:blank", DownloadAction::Refuse},
      {"file:///etc/passwd", "https://tallowmere.test/desktop", DownloadAction::Refuse},
      {"ftp://tallowmere.test/x", "https://tallowmere.test/desktop", DownloadAction::Refuse},
      {"not a url", "https://tallowmere.test/desktop", DownloadAction::Refuse},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(decide_download(DownloadRequest{row.url, row.page, "x"}), row.expected)
        << row.url << " from " << row.page;
  }
}

struct DownloadHooksTest : ::testing::Test {
  navigation::testing::FakeApp fake;
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  Result<std::string> folder = std::string("/home/ada/Downloads");
  std::shared_ptr<shell::fake::FakeWindow> main;

  void SetUp() override {
    DownloadEnvironment env;
    env.folder = [this] { return folder; };
    env.open_externally = [opened = opened](const std::string& url) { opened->push_back(url); };
    shell::WebViewHooks hooks;
    add_download_hooks(*fake.app, hooks, std::move(env));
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
  EXPECT_FALSE(main->fire_download({"file:///etc/passwd", "https://tallowmere.test/desktop", "passwd"}).has_value());
  EXPECT_EQ(opened->size(), 1u);
}

TEST_F(DownloadHooksTest, NoDownloadFolderCancelsWithAFailureNotification) {
  folder = fail(platform::kNoHomeFolder);
  EXPECT_FALSE(main->fire_download({"https://tallowmere.test/f", "", "report.csv"}).has_value());
  auto notes = fake.backend->notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "Download failed");
  EXPECT_EQ(notes[0].body, std::string("report.csv: ") + platform::kNoHomeFolder);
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
  progress(2, 0.0);
  EXPECT_EQ(fake.backend->launcher_progress(), 0.25);
  progress(2, 0.001);  // less than a percent: nothing new is sent
  const auto sent = fake.backend->launcher_progress_history().size();
  EXPECT_EQ(sent, 2u);
  auto finished = update(1, DownloadUpdateKind::Finished);
  finished.path = "/d/a";
  finished.file_name = "a";
  main->fire_download_update(finished);
  EXPECT_EQ(fake.backend->launcher_progress(), 0.0);  // only download 2 is left
  main->fire_download_update(update(2, DownloadUpdateKind::Failed));
  auto history = fake.backend->launcher_progress_history();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back(), std::nullopt);  // hidden once none runs
}

}  // namespace
}  // namespace tallowmere::downloads
