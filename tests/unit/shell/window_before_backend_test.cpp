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

}  // namespace
}  // namespace tallowmere::shell
