// A window-state file cut short at every byte offset (a crash or a full disk
// while it was written): the file is refused as a whole, and the window opens
// with its configured size and position as if there were no file.
#include <gtest/gtest.h>

#include <string>

#include "services/window_state/window_state_service.h"
#include "shell/fake/fake_backend.h"
#include "tests/support/scratch.h"

namespace tallowmere::window_state {
namespace {

using shell::fake::FakeBackend;

const std::string kFixture = TM_SOURCE_DIR "/tests/fixtures/hostile/window_state/two_windows.json";

std::string valid_file() {
  std::string text = reliability::read_all(kFixture);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Calls on the window that would change it from its configured state.
std::vector<std::string> changes(const std::shared_ptr<shell::fake::FakeWindow>& w) {
  std::vector<std::string> out;
  for (const auto& c : w->calls()) {
    if (c.rfind("set_", 0) == 0 || c == "maximize" || c == "show" || c == "hide" || c == "minimize") out.push_back(c);
  }
  return out;
}

TEST(WindowStateTruncated, TheWholeFileParsesAndEveryPrefixIsRefused) {
  const std::string text = valid_file();
  auto whole = parse_window_state(text);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  ASSERT_EQ(whole->size(), 2u);
  EXPECT_EQ(whole->at("main").width, 1600u);
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    auto prefix = parse_window_state(std::string_view(text).substr(0, cut));
    EXPECT_FALSE(prefix.ok()) << "accepted the first " << cut << " bytes";
  }
}

TEST(WindowStateTruncated, TheWindowOpensAsConfiguredAtEveryCut) {
  const std::string text = valid_file();
  reliability::Scratch home;
  const auto folder = home.path() / "cfg";
  // Every 7th offset keeps the run short; the parse test above covers all.
  for (std::size_t cut = 0; cut < text.size(); cut += 7) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    reliability::write_all(folder / ".window-state.json", std::string_view(text).substr(0, cut));

    auto fake = std::make_shared<FakeBackend>();
    fake->set_monitors({shell::Rect{{0, 0}, {1920, 1200}}});
    WindowStateSettings settings;
    settings.flags = kStateSize | kStatePosition | kStateMaximized | kStateDecorations | kStateFullscreen;
    settings.folder = [where = folder.string()]() -> Result<std::string> { return where; };
    auto owned = std::make_unique<WindowStateService>(std::move(settings));
    WindowStateService* service = owned.get();
    shell::AppBuilder builder;
    builder.service(std::move(owned));
    auto app = builder.build(fake);
    ASSERT_TRUE(app.ok());
    fake->attach(**app);

    shell::WindowOptions options;
    options.label = "main";
    options.width = 1440;
    options.height = 900;
    ASSERT_TRUE(fake->create_window(options).ok());
    auto window = fake->fake_window("main");
    EXPECT_EQ(changes(window), std::vector<std::string>{});
    auto cache = service->snapshot();
    EXPECT_EQ(cache.count("about"), 0u) << "nothing of the cut file is kept";
    ASSERT_EQ(cache.count("main"), 1u);
    EXPECT_EQ(cache.at("main").width, 1440u);
    EXPECT_EQ(cache.at("main").height, 900u);
  }
}

}  // namespace
}  // namespace tallowmere::window_state
