/*
 * Drives the window-state component through whole program runs on a fake desktop: a record file is
 * read at start, applied when the window is created, kept current from window events, and written
 * at exit. Session builds one such run. Tests change the fake window's state, fire the matching
 * event, and then compare the calls the window received, the component's snapshot or the saved
 * file. Tests of a restart run two sessions on the same folder, so the file is all that passes
 * between them. The order of state changes and events matters, because the component judges a move
 * or resize by what the window reports at that moment.
 */
#include "services/window_state/window_state_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "shell/fake/fake_backend.h"
#include "tests/support/reentrant_backend.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::window_state {
namespace {

using shell::fake::FakeBackend;
using shell::fake::FakeWindow;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;
using Calls = std::vector<std::string>;

// The selection used by default in a session. Visibility is not part of it, so a record with
// visible false must not hide the window.
constexpr std::uint32_t kSelection55 = 55;

// One run of the program: an app with the window-state component over the
// fake backend, its file in a folder of a temporary home.
struct Session {
  const std::string folder;
  std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
  // Declared after the fake, so it is destroyed first and the session still holds the fake while
  // the app goes away.
  std::unique_ptr<shell::App> app;
  // Points into the service that was handed over to the builder; the session does not own it
  // through this pointer.
  WindowStateService* service = nullptr;

  // With attach false no events reach the app yet, so a test can prepare a window before the
  // component learns of it.
  explicit Session(std::string folder_path, bool reporting = false, std::uint32_t flags = kSelection55,
                   bool attach = true)
      : folder(std::move(folder_path)) {
    // The displays lie side by side: the first covers x 0 to 1919 and y 0 to 1199, the second x
    // 1920 to 3199 and y 0 to 1023. The restore rows choose their corners around these edges.
    fake->set_monitors({shell::Rect{{0, 0}, {1920, 1200}}, shell::Rect{{1920, 0}, {1280, 1024}}});
    WindowStateSettings settings;
    settings.filename = ".window-state.json";
    settings.flags = flags;
    std::string where = folder;
    // The callback holds its own copy of the path, so it does not depend on the session's members.
    settings.folder = [where]() -> Result<std::string> { return where; };
    auto owned = std::make_unique<WindowStateService>(std::move(settings));
    // The pointer has to be taken before the move below, which leaves owned empty.
    service = owned.get();
    shell::AppBuilder builder;
    builder.service(std::move(owned));
    std::shared_ptr<shell::Backend> backend = fake;
    // The wrapper makes the window report moves and resizes while the restore is still running.
    // Tests keep steering the same fake underneath it.
    if (reporting) backend = std::make_shared<testing::ReportingBackend>(fake);
    auto built = builder.build(backend);
    // An EXPECT is used because ASSERT macros return from the function, which a constructor does
    // not permit.
    EXPECT_TRUE(built.ok());
    app = std::move(*built);
    if (attach) fake->attach(*app);
  }

  // Creates the main window at 1440 x 900; the component sees it created.
  std::shared_ptr<FakeWindow> open_main() {
    shell::WindowOptions options;
    options.label = "main";
    options.width = 1440;
    options.height = 900;
    EXPECT_TRUE(fake->create_window(options).ok());
    return fake->fake_window("main");
  }

  // Starts from the window's present state, so flags such as maximized or minimized set earlier by
  // a test still hold when the event arrives.
  void moved(const std::shared_ptr<FakeWindow>& w, std::int32_t x, std::int32_t y) {
    auto s = w->state();
    s.position = {x, y};
    // The state is changed before the event is fired, so a handler that asks the window sees the
    // same place the event carries.
    w->set_state(s);
    shell::WindowEvent event{shell::WindowEventKind::Moved, "main", {x, y}, {}};
    fake->fire_window_event(event);
  }
  // Works like moved: the window already has the new size when the event goes out, and its other
  // state is untouched.
  void resized(const std::shared_ptr<FakeWindow>& w, std::uint32_t width, std::uint32_t height) {
    auto s = w->state();
    s.size = {width, height};
    w->set_state(s);
    shell::WindowEvent event{shell::WindowEventKind::Resized, "main", {}, {width, height}};
    fake->fire_window_event(event);
  }
  // Runs the app's exit cleanup, which is when the component refreshes its records and writes the
  // file. The session stays usable afterwards for reading it.
  void quit() { app->run_exit_cleanup(); }
  std::string file() const { return folder + "/.window-state.json"; }
};

// Uses the component's own formatter, so a prepared file has the form that a previous run would
// have left.
std::string file_with(const WindowRecord& r) {
  WindowStateMap records;
  records["main"] = r;
  return format_window_state(records);
}

// Only the calls that change the window.
Calls changes(const std::shared_ptr<FakeWindow>& w) {
  Calls out;
  for (const auto& c : w->calls()) {
    // The rfind with position 0 is a prefix test. Reads such as outer_position are dropped, so
    // expectations do not depend on how often the window is queried.
    if (c.rfind("set_", 0) == 0 || c == "maximize" || c == "show" || c == "hide" || c == "minimize") out.push_back(c);
  }
  return out;
}

TEST(WindowState, FirstStartRecordsTheActualStateAndWritesItAtExit) {
  TempFolder home;
  Session run(home / ".config/test.tallowmere.desktop");  // neither folder exists yet
  auto main = run.open_main();
  EXPECT_EQ(changes(main), Calls{}) << "nothing to restore on a first start";
  EXPECT_EQ(run.service->snapshot().at("main"), (WindowRecord{1440, 900, 0, 0, 0, 0, false, true, true, false}));

  // The move shifts the old place 0,0 into prev_x/prev_y and puts 240,150 into x/y, as the file
  // below shows.
  run.moved(main, 240, 150);
  run.quit();
  EXPECT_EQ(read_text(run.file()).value_or("(no file)"),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1440,\n"
            "    \"height\": 900,\n"
            "    \"x\": 240,\n"
            "    \"y\": 150,\n"
            "    \"prev_x\": 0,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
}

// The expected lists fix the order: decorations, position, size, maximize, fullscreen.
// set_fullscreen is called even with false, while maximize appears only for a maximized record.
TEST(WindowState, RestoreAppliesTheSelectedPartsInOrder) {
  struct Row {
    const char* name;
    WindowRecord record;
    Calls expected;
  };
  // A window counts as on a display if a corner lies on one, with right and bottom edges excluded.
  // At -799,1199 and 800 wide, the top-right corner is 1,1199 and counts; at -100,1200 and 100
  // wide it is 0,1200, just below the first display.
  const Row rows[] = {
      {"normal window on the first display",
       {2880, 1800, 320, 200, 320, 200, false, true, true, false},
       {"set_decorations true", "set_outer_position 320,200", "set_inner_size 2880x1800", "set_fullscreen false"}},
      {"maximized: moved to the position before maximizing",
       {1200, 800, 0, 0, 300, 200, true, true, true, false},
       {"set_decorations true", "set_outer_position 300,200", "set_inner_size 1200x800", "maximize",
        "set_fullscreen false"}},
      {"without decorations",
       {1440, 900, 10, 10, 0, 0, false, true, false, false},
       {"set_decorations false", "set_outer_position 10,10", "set_inner_size 1440x900", "set_fullscreen false"}},
      {"fullscreen",
       {1440, 900, 10, 10, 0, 0, false, true, true, true},
       {"set_decorations true", "set_outer_position 10,10", "set_inner_size 1440x900", "set_fullscreen true"}},
      {"visible false is not in the selection",
       {1440, 900, 10, 10, 0, 0, false, false, true, false},
       {"set_decorations true", "set_outer_position 10,10", "set_inner_size 1440x900", "set_fullscreen false"}},
      {"on the second display",
       {800, 600, 2000, 100, 0, 0, false, true, true, false},
       {"set_decorations true", "set_outer_position 2000,100", "set_inner_size 800x600", "set_fullscreen false"}},
      {"only the top-right corner on a display",
       {800, 600, -799, 1199, 0, 0, false, true, true, false},
       {"set_decorations true", "set_outer_position -799,1199", "set_inner_size 800x600", "set_fullscreen false"}},
      {"off every display (disconnected monitor): position left alone",
       {1440, 900, 5000, 3000, 5000, 3000, false, true, true, false},
       {"set_decorations true", "set_inner_size 1440x900", "set_fullscreen false"}},
      {"only the bottom-right corner, on the display's top-left pixel",
       {100, 100, -100, -100, 0, 0, false, true, true, false},
       {"set_decorations true", "set_outer_position -100,-100", "set_inner_size 100x100", "set_fullscreen false"}},
      {"touching the first display's bottom edge from below: off screen",
       {100, 100, -100, 1200, 0, 0, false, true, true, false},
       {"set_decorations true", "set_inner_size 100x100", "set_fullscreen false"}},
      {"corner one past the bottom-right of everything",
       {100, 100, 3200, 1200, 0, 0, false, true, true, false},
       {"set_decorations true", "set_inner_size 100x100", "set_fullscreen false"}},
  };
  for (const auto& row : rows) {
    TempFolder home;
    write_text(home / "cfg/.window-state.json", file_with(row.record));
    Session run(home / "cfg");
    auto main = run.open_main();
    EXPECT_EQ(changes(main), row.expected) << row.name;
    // Holds for the row with visible false too: its window stays shown, while the cached record
    // keeps the false.
    EXPECT_TRUE(main->state().visible) << row.name;
    // A record the restore did not place takes the shell's place (the fake
    // puts a new window at 0,0), also as the position before maximizing.
    WindowRecord kept = row.record;
    // True when the row expects no set_outer_position call, that is, when the shell's own place
    // was left in effect.
    const bool placed = std::none_of(row.expected.begin(), row.expected.end(),
                                     [](const std::string& c) { return c.rfind("set_outer_position", 0) == 0; });
    if (placed) kept.x = kept.y = kept.prev_x = kept.prev_y = 0;
    EXPECT_EQ(run.service->snapshot().at("main"), kept) << row.name << ": the cache keeps the record";
  }
}

// Seen with a record at 5000,5000: the window opens where the shell placed
// it, is maximized without a move before, and after a restart un-maximizes
// to the stale place off every screen. The shell's place is the record's.
TEST(WindowState, AWindowOpenedOffEveryDisplayUnMaximizesOntoTheScreenAfterARestart) {
  TempFolder home;
  write_text(home / "cfg/.window-state.json", file_with({1100, 700, 5000, 5000, 5000, 5000, false, true, true, false}));
  {
    Session run(home / "cfg");
    auto main = run.open_main();
    // The flag is set before the move is fired, so the component sees the move as part of
    // maximizing.
    auto s = main->state();
    s.maximized = true;
    main->set_state(s);
    run.moved(main, 0, 0);  // the maximize's move
    run.quit();
  }
  auto saved = parse_window_state(read_text(home / "cfg/.window-state.json").value_or(""));
  ASSERT_TRUE(saved.ok());
  // Both positions are 0,0 and no trace of 5000,5000 is left. The size 1100x700 still comes from
  // the record.
  EXPECT_EQ(saved->at("main"), (WindowRecord{1100, 700, 0, 0, 0, 0, true, true, true, false}));
  Session next(home / "cfg");
  auto main = next.open_main();
  EXPECT_EQ(changes(main), (Calls{"set_decorations true", "set_outer_position 0,0", "set_inner_size 1100x700",
                                  "maximize", "set_fullscreen false"}));
}

TEST(WindowState, DefaultRecordCountsAsNoRecord) {
  TempFolder home;
  // The file is valid and has an entry for main, but with all fields at their defaults. It must
  // not be applied; the record is read from the opened window instead.
  write_text(home / "cfg/.window-state.json", file_with(WindowRecord{}));
  Session run(home / "cfg");
  auto main = run.open_main();
  EXPECT_EQ(changes(main), Calls{});
  EXPECT_EQ(run.service->snapshot().at("main"), (WindowRecord{1440, 900, 0, 0, 0, 0, false, true, true, false}));
}

TEST(WindowState, AFaultyFileIsIgnoredAsAWhole) {
  TempFolder home;
  // Only prev_y is missing from main, and the other record is complete.
  write_text(home / "cfg/.window-state.json",
             R"({"main": {"width": 2880, "height": 1800, "x": 320, "y": 200, "prev_x": 320,
                 "maximized": false, "visible": true, "decorated": true, "fullscreen": false},
                 "other": [800, 600, 5, 5, 5, 5, false, true, true, false]})");
  Session run(home / "cfg");
  auto main = run.open_main();
  EXPECT_EQ(changes(main), Calls{}) << "the window opens as configured";
  auto cache = run.service->snapshot();
  // The one entry is main, read afresh from the window. The complete record was dropped along with
  // the faulty one.
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.at("main").width, 1440u);
}

TEST(WindowState, MaximizedAtExitKeepsTheNormalSizeAndThePositionBeforeMaximizing) {
  TempFolder home;
  {
    Session run(home / "cfg");
    auto main = run.open_main();
    run.moved(main, 300, 200);
    run.resized(main, 1200, 800);
    // Maximizing: the desktop reports the state, then the move and the resize.
    auto s = main->state();
    s.maximized = true;
    main->set_state(s);
    // Shifts 300,200 into prev_x/prev_y and records 0,0 as the current place.
    run.moved(main, 0, 0);
    // Arrives while the window is maximized, so 1920x1200 must not replace the normal size of
    // 1200x800.
    run.resized(main, 1920, 1200);
    run.quit();
    auto saved = parse_window_state(read_text(run.file()).value_or(""));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->at("main"), (WindowRecord{1200, 800, 0, 0, 300, 200, true, true, true, false}));
  }
  Session next(home / "cfg");
  auto main = next.open_main();
  // The move goes to 300,200 from prev_x/prev_y, not to the recorded 0,0, so un-maximizing later
  // has a proper place to return to.
  EXPECT_EQ(changes(main), (Calls{"set_decorations true", "set_outer_position 300,200", "set_inner_size 1200x800",
                                  "maximize", "set_fullscreen false"}));
}

// The window manager reports a maximized window's place again, for example
// when it is shown after being hidden: the position before maximizing, read
// from the file, stays.
TEST(WindowState, AWindowRestoredMaximizedKeepsThePositionBeforeMaximizingWhenItIsMovedWhileMaximized) {
  TempFolder home;
  {
    Session run(home / "cfg");
    auto main = run.open_main();
    run.moved(main, 300, 200);
    auto s = main->state();
    s.maximized = true;
    main->set_state(s);
    run.moved(main, 0, 0);
    run.quit();
  }
  Session next(home / "cfg");
  auto main = next.open_main();
  // Relies on the restore having maximized the fake window; otherwise the next move would test an
  // ordinary window.
  ASSERT_TRUE(main->state().maximized);
  // Already at 0,0, so shifting on this move would copy 0,0 over the 300,200 that the file
  // supplied.
  next.moved(main, 0, 0);
  next.quit();
  auto saved = parse_window_state(read_text(next.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  const WindowRecord& r = saved->at("main");
  EXPECT_EQ((std::array<std::int32_t, 4>{r.prev_x, r.prev_y, r.x, r.y}), (std::array<std::int32_t, 4>{300, 200, 0, 0}));
  EXPECT_TRUE(r.maximized);
}

TEST(WindowState, TheSeveralMovesOfOneMaximizeKeepThePositionBeforeIt) {
  TempFolder home;
  Session run(home / "cfg");
  auto main = run.open_main();
  run.moved(main, 150, 120);
  run.resized(main, 1200, 760);
  // A window manager that changes the frame as it maximizes: the window is
  // moved by its border, then to the corner, then by the border again.
  auto s = main->state();
  s.maximized = true;
  main->set_state(s);
  // Only this first move leaves the normal place, so it alone may fill prev_x/prev_y with 150,120.
  // Shifting on each one would end with -1,-1 there, while x/y simply follow to 0,0.
  run.moved(main, 149, 119);
  run.moved(main, -1, -1);
  run.moved(main, 0, 0);
  run.quit();
  auto saved = parse_window_state(read_text(run.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  const WindowRecord& r = saved->at("main");
  EXPECT_EQ((std::array<std::int32_t, 4>{r.prev_x, r.prev_y, r.x, r.y}), (std::array<std::int32_t, 4>{150, 120, 0, 0}));
  EXPECT_TRUE(r.maximized);
}

TEST(WindowState, AMoveAfterUnMaximizingShiftsThePositionAgain) {
  TempFolder home;
  Session run(home / "cfg");
  auto main = run.open_main();
  run.moved(main, 150, 120);
  auto s = main->state();
  s.maximized = true;
  main->set_state(s);
  run.moved(main, 0, 0);
  // With the flag cleared, the moves that follow are ordinary ones again.
  s.maximized = false;
  main->set_state(s);
  run.moved(main, 150, 120);
  // The ordinary shift: 150,120 goes to prev_x/prev_y and 400,300 becomes the current place.
  run.moved(main, 400, 300);
  run.quit();
  auto saved = parse_window_state(read_text(run.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  const WindowRecord& r = saved->at("main");
  EXPECT_EQ((std::array<std::int32_t, 4>{r.prev_x, r.prev_y, r.x, r.y}),
            (std::array<std::int32_t, 4>{150, 120, 400, 300}));
}

TEST(WindowState, MinimizedAtQuitKeepsTheLastNormalState) {
  TempFolder home;
  Session run(home / "cfg");
  auto main = run.open_main();
  run.moved(main, 100, 50);
  run.resized(main, 1300, 700);
  auto s = main->state();
  s.minimized = true;
  main->set_state(s);
  // Place and size reported by a minimized window are not ones to restore, so neither this move
  // nor the resize below may reach the record.
  run.moved(main, -32000, -32000);
  run.resized(main, 160, 28);
  run.quit();
  auto saved = parse_window_state(read_text(run.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  // prev_x/prev_y are 0,0 because the one counted move, to 100,50, started from the place where
  // the window opened.
  EXPECT_EQ(saved->at("main"), (WindowRecord{1300, 700, 100, 50, 0, 0, false, true, true, false}));
}

TEST(WindowState, MovesAndResizesCausedByTheRestoreAreNotRecorded) {
  TempFolder home;
  write_text(home / "cfg/.window-state.json", file_with({1200, 800, 0, 0, 300, 200, true, true, true, false}));
  Session run(home / "cfg", /*reporting=*/true);
  auto main = run.open_main();
  // The window reported a move to (300,200) and a resize to 1200x800 during
  // the restore; recorded, they would have replaced x/y and prev_x/prev_y.
  EXPECT_EQ(run.service->snapshot().at("main"), (WindowRecord{1200, 800, 0, 0, 300, 200, true, true, true, false}));
  // After the restore, moves are followed again.
  main->set_state([&] {
    auto s = main->state();
    s.maximized = false;
    return s;
  }());
  run.moved(main, 40, 30);
  EXPECT_EQ(run.service->snapshot().at("main").x, 40);
  // The record's x of 0 was shifted here by the move to 40,30. Had the restore's own move been
  // recorded, this would be 300.
  EXPECT_EQ(run.service->snapshot().at("main").prev_x, 0);
}

TEST(WindowState, MovesADesktopDeliversAfterTheRestoreAreNotRecordedEither) {
  // A real desktop carries the restore's requests out later: the window maps
  // directly maximized and reports the move to (0,0) and the maximized size
  // after the restore returned. Recorded, the move would put 0,0 into prev_x,
  // prev_y and the position before maximizing would be lost.
  TempFolder home;
  const WindowRecord file{1200, 800, 0, 0, 300, 200, true, true, true, false};
  write_text(home / "cfg/.window-state.json", file_with(file));
  Session run(home / "cfg");
  // Must come before the window is created, because the restore runs during creation and its
  // geometry requests are to stay pending.
  run.fake->defer_window_geometry(true);
  auto main = run.open_main();
  auto s = main->state();
  s.maximized = true;
  main->set_state(s);
  // This is the restore's own maximize arriving late. The maximized state matches what was asked
  // for, so it ends the wait without being recorded itself.
  run.moved(main, 0, 0);
  run.resized(main, 1920, 1200);
  EXPECT_EQ(run.service->snapshot().at("main"), file);
  // The restored state was reported: the user's own moves count again.
  s = main->state();
  s.maximized = false;
  main->set_state(s);
  run.moved(main, 300, 200);  // un-maximized, back where it was
  run.moved(main, 40, 30);
  s = main->state();
  s.maximized = true;
  main->set_state(s);
  run.moved(main, 0, 0);
  run.quit();
  auto saved = parse_window_state(read_text(run.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  // The last maximize started from 40,30, which therefore replaces 300,200 as the position before
  // maximizing. The size stays 1200x800 since the only resize reported came from the restore.
  EXPECT_EQ(saved->at("main"), (WindowRecord{1200, 800, 0, 0, 40, 30, true, true, true, false}));
}

TEST(WindowState, ANormalRecordSettlesWhenTheWindowReachesItsPlace) {
  TempFolder home;
  const WindowRecord file{1200, 800, 300, 200, 300, 200, false, true, true, false};
  write_text(home / "cfg/.window-state.json", file_with(file));
  Session run(home / "cfg");
  run.fake->defer_window_geometry(true);
  auto main = run.open_main();
  // Not yet the place the record asks for, so the component keeps waiting and does not record it.
  run.moved(main, 240, 150);  // mapped where the toolkit placed it first
  run.moved(main, 300, 200);  // then moved as the restore asked
  run.resized(main, 1200, 800);
  EXPECT_EQ(run.service->snapshot().at("main"), file);
  // The target of 300,200 at 1200x800 has been reached, so this move counts as the user's and
  // shifts 300,200 into prev_x/prev_y.
  run.moved(main, 500, 400);
  EXPECT_EQ(run.service->snapshot().at("main").x, 500);
  EXPECT_EQ(run.service->snapshot().at("main").prev_x, 300);
}

TEST(WindowState, AHiddenWindowKeepsTheRecordOfItsCloseRequest) {
  TempFolder home;
  Session run(home / "cfg");
  auto main = run.open_main();
  run.moved(main, 300, 200);
  auto s = main->state();
  s.maximized = true;
  main->set_state(s);
  run.moved(main, 0, 0);
  shell::WindowEvent close{shell::WindowEventKind::CloseRequested, "main", {}, {}};
  // The record is refreshed here, while the window is still visible and maximized. This is the
  // state that has to last until exit.
  run.fake->fire_window_event(close);
  // Hidden, the toolkit reports a re-centred, un-maximized window, and a
  // move there as the window unmaps.
  s = main->state();
  s.visible = false;
  s.maximized = false;
  main->set_state(s);
  // Neither this move nor the resize may be recorded, and the refresh at exit must not read the
  // hidden window, or the maximized flag and 300,200 would be lost.
  run.moved(main, 240, 150);
  run.resized(main, 1440, 900);
  run.quit();
  auto saved = parse_window_state(read_text(run.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->at("main").maximized, true);
  EXPECT_EQ((std::pair{saved->at("main").prev_x, saved->at("main").prev_y}), (std::pair{300, 200}));
  EXPECT_EQ((std::pair{saved->at("main").x, saved->at("main").y}), (std::pair{0, 0}));
}

// The menu's Hide item hides without a close request: the record is
// refreshed as the window hides, whichever way it goes.
TEST(WindowState, AWindowHiddenWithoutACloseRequestKeepsItsStateToo) {
  TempFolder home;
  {
    Session run(home / "cfg");
    auto main = run.open_main();
    run.moved(main, 300, 200);
    auto s = main->state();
    s.maximized = true;
    s.size = {1920, 1200};
    main->set_state(s);  // no events: only the refresh as it hides can see it
    // The refresh has to read the window before it is hidden, because the state set below is no
    // longer the one to keep.
    ASSERT_TRUE(main->hide().ok());
    s = main->state();
    s.maximized = false;  // what the toolkit reports for a hidden window
    s.position = {240, 150};
    main->set_state(s);
    run.quit();
    auto saved = parse_window_state(read_text(run.file()).value_or(""));
    ASSERT_TRUE(saved.ok());
    // The refresh took the maximized flag but not the maximized size, so 1440x900 stays. No move
    // event came with the maximize, so nothing was shifted: 300,200 is still in x/y and
    // prev_x/prev_y are 0,0.
    EXPECT_EQ(saved->at("main"), (WindowRecord{1440, 900, 300, 200, 0, 0, true, true, true, false}));
  }
  Session next(home / "cfg");
  auto main = next.open_main();
  // For a maximized record the position comes from prev_x/prev_y, hence 0,0 here and not 300,200.
  EXPECT_EQ(changes(main), (Calls{"set_decorations true", "set_outer_position 0,0", "set_inner_size 1440x900",
                                  "maximize", "set_fullscreen false"}));
}

TEST(WindowState, CloseRequestRefreshesTheRecordFromTheWindow) {
  TempFolder home;
  Session run(home / "cfg");
  auto main = run.open_main();
  auto s = main->state();
  s.size = {1000, 700};
  s.position = {12, 34};
  s.fullscreen = true;
  main->set_state(s);  // no events: only the refresh can see it
  shell::WindowEvent close{shell::WindowEventKind::CloseRequested, "main", {}, {}};
  run.fake->fire_window_event(close);
  // A refresh writes the place straight into x/y. Unlike a move event it shifts nothing, so
  // prev_x/prev_y stay 0,0.
  EXPECT_EQ(run.service->snapshot().at("main"), (WindowRecord{1000, 700, 12, 34, 0, 0, false, true, true, true}));
}

TEST(WindowState, RefreshKeepsTheSizeWhenTheWindowReportsAnEmptyOne) {
  TempFolder home;
  Session run(home / "cfg");
  auto main = run.open_main();
  auto s = main->state();
  // One zero side makes the whole size unusable. The height of 700 is dropped as well, and the
  // record keeps 1440x900 rather than a mix of both.
  s.size = {0, 700};
  main->set_state(s);
  run.quit();
  auto saved = parse_window_state(read_text(run.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->at("main").width, 1440u);
  EXPECT_EQ(saved->at("main").height, 900u);
}

TEST(WindowState, AFailedRefreshAbandonsTheSave) {
  TempFolder home;
  const std::string previous = file_with({1000, 700, 5, 5, 5, 5, false, true, true, false});
  write_text(home / "cfg/.window-state.json", previous);
  Session run(home / "cfg");
  auto main = run.open_main();
  // Set only after the window is open, so the restore runs normally and it is the refresh at exit
  // that fails.
  main->fail_operation("is_maximized");
  run.quit();
  // The old text must remain byte for byte: a failed refresh leads to no write, not to a file with
  // partly updated records.
  EXPECT_EQ(read_text(run.file()).value_or(""), previous);
}

TEST(WindowState, RecordsOfWindowsThatAreGoneSurviveIntoTheNextFile) {
  TempFolder home;
  WindowStateMap records;
  records["main"] = {1000, 700, 5, 5, 5, 5, false, true, true, false};
  // No window with this label is opened in the run, so its record can reach the new file only by
  // being carried over from the old one.
  records["settings"] = {640, 480, 9, 9, 9, 9, false, true, true, false};
  write_text(home / "cfg/.window-state.json", format_window_state(records));
  Session run(home / "cfg");
  run.open_main();
  run.quit();
  auto saved = parse_window_state(read_text(run.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->at("settings"), records["settings"]);
}

TEST(WindowState, AFailedWindowOperationStopsTheRestore) {
  struct Row {
    const char* name;
    std::optional<WindowRecord> in_file;
    const char* failing;
    Calls expected;
    WindowRecord cached;
  };
  const WindowRecord saved{1200, 800, 10, 10, 0, 0, false, true, true, false};
  // The failing call is still listed, since the fake notes a call before it fails; the size and
  // fullscreen calls that would follow must be absent. In the second row the window is only read,
  // so no changing call is expected.
  const Row rows[] = {
      {"applying a record", saved, "set_outer_position", {"set_decorations true", "set_outer_position 10,10"}, saved},
      {"reading a fresh record: the default record is kept", std::nullopt, "outer_position", {}, WindowRecord{}},
  };
  for (const auto& row : rows) {
    TempFolder home;
    if (row.in_file) write_text(home / "cfg/.window-state.json", file_with(*row.in_file));
    Session run(home / "cfg", false, kSelection55, /*attach=*/false);
    shell::WindowOptions options;
    options.label = "main";
    options.width = 1440;
    options.height = 900;
    ASSERT_TRUE(run.fake->create_window(options).ok());  // nobody listens yet
    auto main = run.fake->fake_window("main");
    // The failure has to be in place before the component handles the window, which is why this
    // test creates the window first and attaches afterwards.
    main->fail_operation(row.failing);
    run.fake->attach(*run.app);
    shell::WindowEvent created{shell::WindowEventKind::Created, "main", {}, {}};
    // Sent by hand, because the window was created before the app was attached. This event starts
    // the restore.
    run.fake->fire_window_event(created);
    EXPECT_EQ(changes(main), row.expected) << row.name;
    EXPECT_EQ(run.service->snapshot().at("main"), row.cached) << row.name;
  }
}

TEST(WindowState, NoFolderMeansAnEmptyCacheAndNoFile) {
  TempFolder home;
  // Built without Session, which always supplies a usable folder.
  auto fake = std::make_shared<FakeBackend>();
  WindowStateSettings settings;
  settings.folder = []() -> Result<std::string> { return fail("no home folder"); };
  shell::AppBuilder builder;
  builder.service(std::make_unique<WindowStateService>(std::move(settings)));
  auto app = builder.build(fake);
  ASSERT_TRUE(app.ok());
  fake->attach(**app);
  shell::WindowOptions options;
  options.label = "main";
  ASSERT_TRUE(fake->create_window(options).ok());
  auto* service = (*app)->service<WindowStateService>();
  // The missing folder disables only the file. The window is still tracked under its label.
  EXPECT_EQ(service->snapshot().count("main"), 1u);
  // Without a folder there is nowhere to write, and save reports that as an error to its caller.
  EXPECT_FALSE(service->save(**app).ok());
}

// A desktop that keeps window positions to itself (a Wayland session).
TEST(WindowState, WithoutWindowPositionsNoPositionIsAppliedOrRecorded) {
  TempFolder home;
  // The two positions differ from each other and from 0,0, so an overwrite or a shift would show
  // in the saved record.
  const WindowRecord before{1200, 760, 150, 120, 140, 110, false, true, true, false};
  write_text(home / "cfg/.window-state.json", file_with(before));
  Session run(home / "cfg");
  // Has to be set before the window opens, because the restore looks at it to leave out the
  // position.
  run.fake->set_can_position_windows(false);
  auto main = run.open_main();
  EXPECT_EQ(changes(main), (Calls{"set_decorations true", "set_inner_size 1200x760", "set_fullscreen false"}));
  for (const auto& call : main->calls()) EXPECT_NE(call, "outer_position") << "a position it cannot know is never read";

  run.moved(main, 0, 0);  // what such a desktop reports, if anything
  run.resized(main, 1100, 700);
  shell::WindowEvent close{shell::WindowEventKind::CloseRequested, "main", {}, {}};
  run.fake->fire_window_event(close);
  run.quit();
  auto saved = parse_window_state(read_text(run.file()).value_or(""));
  ASSERT_TRUE(saved.ok());
  // The resize to 1100x700 is recorded, but the reported move to 0,0 is not. Both positions pass
  // through from the old file, ready for a session that can place windows.
  EXPECT_EQ(saved->at("main"), (WindowRecord{1100, 700, 150, 120, 140, 110, false, true, true, false}));
}

TEST(WindowState, SupportedFlagsDropOnlyThePositionWhereWindowsCannotBePlaced) {
  EXPECT_EQ(supported_flags(55, true), 55u);
  // The flag is converted to unsigned 32 bits before it is inverted, so the mask has the same type
  // and width as the selection.
  EXPECT_EQ(supported_flags(55, false), 55u & ~std::uint32_t{kStatePosition});
  // A selection that never contained the position comes back unchanged.
  EXPECT_EQ(supported_flags(kStateSize | kStateFullscreen, false), std::uint32_t{kStateSize | kStateFullscreen});
}

}  // namespace
}  // namespace tallowmere::window_state
