#include "shell/gtk/guarded.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend_fixture.h"

namespace tallowmere::shell::gtk::testing {
namespace {

struct GuardReport {
  std::string what;
  std::optional<std::string> why;  // nothing for an exception that is not a std::exception
};

// The guard's listener is a plain function: what it hears goes here.
std::vector<GuardReport>& heard() {
  static std::vector<GuardReport> reports;
  return reports;
}

void record(const char* what, const char* why) {
  heard().push_back({what, why != nullptr ? std::optional<std::string>(why) : std::nullopt});
}

// Listens to the guard for as long as it lives.
class ListeningToTheGuard {
 public:
  ListeningToTheGuard() {
    heard().clear();
    guard_listener = record;
  }
  ~ListeningToTheGuard() { guard_listener = nullptr; }
  ListeningToTheGuard(const ListeningToTheGuard&) = delete;
  ListeningToTheGuard& operator=(const ListeningToTheGuard&) = delete;
};

// A page-load hook that throws, called from WebKit's signal emission: the
// guard ends the exception there whatever its type, the load goes on (the
// hook is called again for the next phase) and the failure is reported the
// same way, with the message when the exception has one.
TEST_F(BackendTest, AHookThrowingAnyTypeIsStoppedAtTheBoundaryAndReported) {
  struct Case {
    const char* label;
    std::function<void()> fail;
    std::optional<std::string> why;
  };
  const std::vector<Case> cases = {
      {"std-exception", [] { throw std::runtime_error("the hook broke"); }, "the hook broke"},
      {"int", [] { throw 42; }, std::nullopt},
  };
  ListeningToTheGuard listening;
  run_in_loop([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      heard().clear();
      int calls = 0;
      WindowOptions options = page_window(c.label, "<p>throwing hook</p>");
      options.hooks.on_page_load = [&](Window&, LoadPhase, const std::string&) {
        ++calls;
        c.fail();
      };
      // Waits for the finished load, which comes after the hook threw on the
      // start of the load.
      WindowPtr window = open_loaded(options);
      ASSERT_NE(window, nullptr);
      EXPECT_GE(calls, 2);
      ASSERT_EQ(heard().size(), static_cast<std::size_t>(calls));
      for (const auto& report : heard()) {
        EXPECT_EQ(report.what, "page-load hook");
        EXPECT_EQ(report.why, c.why);
      }
      // The window still answers after its hooks threw.
      EXPECT_TRUE(window->inner_size());
    }
  });
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
