// A single-instance hand-off can reach the running process while its services
// are still being set up, before the desktop backend exists: looking up a
// window then must find none instead of crashing.
#include <gtest/gtest.h>

#include <memory>

#include "shell/app.h"
#include "shell/fake/fake_backend.h"

namespace tallowmere::shell {
namespace {

struct LooksUpTheMainWindow final : Service {
  bool* found_none;
  explicit LooksUpTheMainWindow(bool* out) : found_none(out) {}
  std::string_view name() const override { return "looks-up"; }
  Status init(App& app) override {
    *found_none = app.window("main") == nullptr;
    return {};
  }
};

TEST(WindowBeforeBackend, ALookupDuringServiceSetUpFindsNoWindow) {
  bool found_none = false;
  auto backend = std::make_shared<fake::FakeBackend>();
  auto built = AppBuilder().service(std::make_unique<LooksUpTheMainWindow>(&found_none)).build(backend);
  ASSERT_TRUE(built.ok());
  EXPECT_TRUE(found_none);
  WindowOptions options;
  options.label = "main";
  ASSERT_TRUE(backend->create_window(options).ok());
  EXPECT_NE((*built)->window("main"), nullptr) << "once built, the backend's windows are found";
}

// A second launch without a link is reported as the reopen run event; one
// that arrives during the set-up has nothing to bring back and must not
// reach for the backend that is not there yet.
struct ReportsAReopen final : Service {
  std::string_view name() const override { return "reports-a-reopen"; }
  Status init(App& app) override {
    app.report_reopen();
    return {};
  }
};

TEST(WindowBeforeBackend, AReopenDuringServiceSetUpIsDroppedWithoutACrash) {
  auto backend = std::make_shared<fake::FakeBackend>();
  auto built = AppBuilder().service(std::make_unique<ReportsAReopen>()).build(backend);
  ASSERT_TRUE(built.ok());
}

}  // namespace
}  // namespace tallowmere::shell
