// The command gate, the notification component and the page scripts as the
// startup sequence installs them.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config.h"
#include "config/origin.h"
#include "shell/fake/fake_backend.h"
#include "src/main/startup.h"
#include "src/page_scripts/dialog_bridge.h"
#include "src/page_scripts/notification_bridge.h"
#include "src/window/bootstrap_script.h"

namespace tallowmere {
namespace {

using shell::fake::FakeBackend;

// Builds the app through the real startup sequence but doesn't fire ready; a test that needs the
// main window does that itself. `app_` is declared last and so destroyed first, while the backend
// and configuration still exist.
class StartupWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built =
        startup::make_builder(config_, startup::LaunchContext{{"/opt/Tallowmere/tallowmere"}, {}, {}}).build(backend_);
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use `app_`
    // without checking it.
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_ = std::move(*built);
    backend_->attach(*app_);
  }

  config::Config config_ = config::build_config();
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::unique_ptr<shell::App> app_;
};

TEST_F(StartupWiring, NotificationsAreTheFifthComponentBetweenDeepLinksAndDialogs) {
  auto names = app_->service_names();
  auto at = std::find(names.begin(), names.end(), "notification");
  ASSERT_NE(at, names.end());
  // Guards the step back to `at - 1`, which would be invalid at the first element.
  ASSERT_NE(at, names.begin());
  EXPECT_EQ(*(at - 1), "deep-link");
  ASSERT_NE(at + 1, names.end());
  EXPECT_EQ(*(at + 1), "dialog");
}

TEST_F(StartupWiring, TheGrantTableGatesPageCommands) {
  auto shown = backend_->fire_command(
      {"main", "main", config::LANDING_URL, "plugin:notification|notify", R"({"options": {"title": "Hello"}})"});
  EXPECT_TRUE(shown.ok) << shown.json_or_error;
  ASSERT_EQ(backend_->notifications().size(), 1u);
  EXPECT_EQ(backend_->notifications()[0].app_id, config_.identifier);
  auto refused = backend_->fire_command(
      {"main", "main", "https://foreign.test/", "plugin:notification|notify", R"({"options": {}})"});
  EXPECT_FALSE(refused.ok);
  // This text shows that the refusal comes from the grant check and not from the missing title.
  // The command is the same in both calls, but the page's address differs. The count staying at 1
  // confirms that nothing was shown.
  EXPECT_EQ(refused.json_or_error, "Command plugin:notification|notify not allowed by ACL");
  EXPECT_EQ(backend_->notifications().size(), 1u);
}

TEST_F(StartupWiring, TheMainWindowGetsTheComponentScriptsAfterTheBootstrapScript) {
  backend_->fire_ready();
  auto main = backend_->fake_window("main");
  ASSERT_TRUE(main);
  const auto& scripts = main->options().top_frame_scripts;
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.front(), window::desktop_bootstrap_script());
  auto bridge = std::find(scripts.begin(), scripts.end(), page_scripts::notification_bridge_script());
  auto dialog = std::find(scripts.begin(), scripts.end(), page_scripts::dialog_bridge_script());
  EXPECT_NE(bridge, scripts.end());
  EXPECT_NE(dialog, scripts.end());
  // Both iterators point into the same vector, so comparing them compares positions. The
  // notification script goes before the dialog script, as their components do.
  EXPECT_LT(bridge, dialog);
}

}  // namespace
}  // namespace tallowmere
