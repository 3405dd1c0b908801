/*
 * Tests windows from both sides: the test acts through the window handle, native GTK events and
 * typed keys, and the page acts through its own scripts. Results come back through the window's
 * hooks, the `sink` that records window events, and commands the page sends with
 * `__TM_IPC__.invoke`. Much of this arrives only while the loop turns, so the tests wait with
 * `pump_until` or `wait_for_command` before checking it. The navigation, load and new-window hooks
 * write into locals declared outside the `run_in_loop` body, which keeps them alive while it
 * pumps.
 */
#include <algorithm>
#include <atomic>
#include <thread>

#include "backend_fixture.h"
#include "xtest_keys.h"

namespace tallowmere::shell::gtk::testing {
namespace {

TEST_F(BackendTest, OpensAWindowOnItsPageAndReportsTheLoadInOrder) {
  std::vector<std::string> asked;
  std::vector<PageLoad> loads;
  // Filled right after creation and compared after the loop, so later events cannot slip into the
  // list.
  std::vector<WindowEventKind> events_when_created;
  WindowPtr window;
  run_in_loop([&] {
    auto options = page_window("main", "<title>t</title><p>hello</p>");
    options.hooks.on_navigation = [&](const NavigationRequest& request) {
      asked.push_back(request.url);
      return true;
    };
    options.hooks.on_page_load = [&](Window& reporter, LoadPhase phase, const std::string& url) {
      EXPECT_EQ(reporter.label(), "main");
      loads.push_back({phase, url});
    };
    auto made = backend->create_window(options);
    ASSERT_TRUE(made) << made.error().message;
    window = *made;
    // Created is reported before create_window returns.
    for (const auto& e : sink.window_events) events_when_created.push_back(e.kind);
    EXPECT_EQ(backend->window("main"), window);
    EXPECT_EQ(backend->window("other"), nullptr);
    // One load gives two reports, Started and Finished, so two entries mean the page is complete.
    ASSERT_TRUE(pump_until([&] { return loads.size() >= 2; }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], options.url);
    EXPECT_EQ(loads[0].phase, LoadPhase::Started);
    EXPECT_EQ(loads[1].phase, LoadPhase::Finished);
    EXPECT_EQ(loads[0].url, options.url);
    EXPECT_EQ(loads[1].url, options.url);
    auto url = window->current_url();
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, options.url);
    // A query that fails counts as not visible here, so an error cannot pass for success.
    EXPECT_TRUE(window->is_visible().value_or(false));
  });
  EXPECT_EQ(events_when_created, std::vector<WindowEventKind>{WindowEventKind::Created});
}

TEST_F(BackendTest, ASecondWindowWithTheSameLabelIsRefused) {
  run_in_loop([&] {
    ASSERT_TRUE(backend->create_window(page_window("main", "<p>a</p>")));
    auto second = backend->create_window(page_window("main", "<p>b</p>"));
    ASSERT_FALSE(second);
    // The message has to name the label that was already taken.
    EXPECT_NE(second.error().message.find("main"), std::string::npos);
    // The refused call must leave no second window behind.
    EXPECT_EQ(backend->windows().size(), 1u);
  });
}

TEST_F(BackendTest, ADeniedNavigationDoesNotLoad) {
  const std::string first = data_url("<p>first</p>");
  const std::string denied = data_url("<p>denied</p>");
  const std::string last = data_url("<p>last</p>");
  std::vector<std::string> asked;
  std::vector<PageLoad> loads;
  run_in_loop([&] {
    // The same HTML as in `first`, so the window's address can be compared with it below.
    auto options = page_window("main", "<p>first</p>");
    options.hooks.on_navigation = [&](const NavigationRequest& request) {
      // Recorded before the decision, so a refused address still shows up in the list.
      asked.push_back(request.url);
      return request.url != denied;
    };
    options.hooks.on_page_load = [&](Window&, LoadPhase phase, const std::string& url) {
      loads.push_back({phase, url});
    };
    auto window = backend->create_window(options);
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return loads.size() >= 2; }));
    // The JSON dump turns the address into a quoted and escaped string that JavaScript can read as
    // a literal.
    ASSERT_TRUE((*window)->eval("location.href = " + nlohmann::json(denied).dump() + ";"));
    // A refused navigation gives no load report to wait for; the question put to the hook is the
    // signal that it was tried.
    ASSERT_TRUE(pump_until([&] { return std::count(asked.begin(), asked.end(), denied) == 1; }));
    EXPECT_EQ((*window)->current_url().value_or(""), first);
    // A later allowed navigation loads; the denied one never started.
    ASSERT_TRUE((*window)->navigate(last));
    // Two reports from the first page and two from the last make four. Had the denied page loaded,
    // its address would stand among them.
    ASSERT_TRUE(pump_until([&] { return loads.size() >= 4; }));
    for (const auto& load : loads) EXPECT_NE(load.url, denied);
    EXPECT_EQ(loads.back().url, last);
    EXPECT_EQ(loads.back().phase, LoadPhase::Finished);
  });
}

TEST_F(BackendTest, EmbeddedFramesAskTheNavigationHookToo) {
  const std::string frame = data_url("<p>frame</p>");
  std::vector<std::string> asked;
  run_in_loop([&] {
    auto options = page_window("main", "<iframe src=\"" + frame + "\"></iframe>");
    options.hooks.on_navigation = [&](const NavigationRequest& request) {
      asked.push_back(request.url);
      return true;
    };
    ASSERT_TRUE(backend->create_window(options));
    // The hook is also asked about the page itself, so the frame's question is picked out by its
    // address.
    EXPECT_TRUE(pump_until([&] { return std::count(asked.begin(), asked.end(), frame) == 1; }));
  });
}

TEST_F(BackendTest, LinkTargetsAndWindowOpenGoToTheNewWindowHookAndOpenNothing) {
  const std::string blank_target = data_url("<p>target blank</p>");
  const std::string opened = data_url("<p>window.open</p>");
  std::vector<std::string> new_windows;
  run_in_loop([&] {
    // Once loaded, the page clicks a link aimed at a new window, then calls `window.open`, and
    // reports whether that call returned null.
    auto options = page_window("main", "<a id=\"a\" href=\"" + blank_target +
                                           "\" target=\"_blank\">x</a><script>"
                                           "addEventListener('load', function () {"
                                           "  document.getElementById('a').click();"
                                           "  var w = window.open(" +
                                           nlohmann::json(opened).dump() +
                                           ");"
                                           "  __TM_IPC__.invoke('report', {opened_null: w === null});"
                                           "});</script>");
    options.hooks.on_navigation = [](const NavigationRequest&) { return true; };
    // This hook returns nothing: it is told of the address and has no say in what happens next.
    options.hooks.on_new_window = [&](const NavigationRequest& request) { new_windows.push_back(request.url); };
    ASSERT_TRUE(backend->create_window(options));
    auto* report = wait_for_command("report");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(args_of(report), nlohmann::json({{"opened_null", true}}));
    ASSERT_TRUE(pump_until([&] { return new_windows.size() >= 2; }));
    // Counted by address rather than by position, so the order in which the two requests arrive
    // does not matter.
    EXPECT_EQ(std::count(new_windows.begin(), new_windows.end(), blank_target), 1);
    EXPECT_EQ(std::count(new_windows.begin(), new_windows.end(), opened), 1);
    EXPECT_EQ(backend->windows().size(), 1u);
  });
}

TEST_F(BackendTest, TopFrameScriptsRunInOrderBeforeThePageAndNotInFrames) {
  run_in_loop([&] {
    // The page reports the list the scripts built, or null if they had not run before it. The
    // frame sends the type of its own `__order` to the parent, whose listener passes it on as the
    // "frame" command. That listener is added ahead of the iframe, so the message cannot come too
    // early.
    auto options = page_window(
        "main",
        "<script>__TM_IPC__.invoke('report', {order: window.__order || null});"
        "addEventListener('message', function (e) { __TM_IPC__.invoke('frame', e.data); });</script>"
        "<iframe srcdoc=\"<script>parent.postMessage({order: typeof window.__order}, '*')</script>\"></iframe>");
    // The second script pushes onto the array the first one creates, so it would throw if the
    // order were reversed.
    options.top_frame_scripts = {"window.__order = ['first'];", "window.__order.push('second');"};
    ASSERT_TRUE(backend->create_window(options));
    EXPECT_EQ(args_of(wait_for_command("report")), nlohmann::json({{"order", {"first", "second"}}}));
    // The text "undefined" is what `typeof` gives for a variable nobody set, so the scripts did
    // not run in the frame.
    EXPECT_EQ(args_of(wait_for_command("frame")), nlohmann::json({{"order", "undefined"}}));
  });
}

TEST_F(BackendTest, ClosingAskesTheSinkAndAPreventedCloseKeepsTheWindowAsItWas) {
  sink.prevent_close = true;
  run_in_loop([&] {
    auto window = backend->create_window(page_window("main", "<p>x</p>"));
    ASSERT_TRUE(window);
    GtkWindow* native = find_toplevel("Test main");
    ASSERT_NE(native, nullptr);
    // GTK delivers a delete event when the window manager asks a window to close, as with its
    // close button.
    send_delete_event(native);
    // Checked without pumping: the sink must be asked while the event is being handled.
    EXPECT_EQ(sink.count(WindowEventKind::CloseRequested), 1);
    EXPECT_EQ(sink.window_events.back().label, "main");
    EXPECT_EQ(backend->window("main"), *window);
    // Preventing keeps the window; hiding it is the program's business.
    EXPECT_TRUE((*window)->is_visible().value_or(false));
  });
}

TEST_F(BackendTest, AnUnpreventedCloseDestroysTheWindowAndItsHandleFails) {
  run_in_loop([&] {
    auto window = backend->create_window(page_window("main", "<p>x</p>"));
    ASSERT_TRUE(window);
    send_delete_event(find_toplevel("Test main"));
    EXPECT_EQ(sink.count(WindowEventKind::CloseRequested), 1);
    // The label is given up at once, before the loop turns again.
    EXPECT_EQ(backend->window("main"), nullptr);
    // The test still holds the handle, which outlives the native window; its calls must return an
    // error then.
    EXPECT_FALSE((*window)->show());
    auto url = (*window)->current_url();
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().message, "the window is gone");
    // Lets work that is still queued finish before the native window is looked for.
    pump_pending();
    EXPECT_EQ(find_toplevel("Test main"), nullptr);
  });
}

TEST_F(BackendTest, HidingAndShowingKeepsThePage) {
  int started = 0;
  run_in_loop([&] {
    auto options = page_window("main", "<p>x</p>");
    options.hooks.on_page_load = [&](Window&, LoadPhase phase, const std::string&) {
      // A reload while hiding or showing would start a second load and raise this to 2.
      started += phase == LoadPhase::Started ? 1 : 0;
    };
    auto window = backend->create_window(options);
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([&] { return started == 1; }));
    // The counter lives in the page's own memory. It becomes 1 here and would be lost if the page
    // were loaded again.
    ASSERT_TRUE((*window)->eval("window.counter = (window.counter || 0) + 1;"));
    ASSERT_TRUE((*window)->hide());
    // The fallback is true here, so that a failed query does not pass for a hidden window.
    EXPECT_FALSE((*window)->is_visible().value_or(true));
    // Told before it went, once: hiding a hidden window is nothing.
    ASSERT_EQ(sink.count(WindowEventKind::Hiding), 1);
    ASSERT_TRUE((*window)->hide());
    EXPECT_EQ(sink.count(WindowEventKind::Hiding), 1);
    pump_pending();
    ASSERT_TRUE((*window)->show());
    EXPECT_TRUE((*window)->is_visible().value_or(false));
    ASSERT_TRUE((*window)->eval("__TM_IPC__.invoke('report', {counter: window.counter});"));
    EXPECT_EQ(args_of(wait_for_command("report")), nlohmann::json({{"counter", 1}}));
    EXPECT_EQ(started, 1);
  });
}

// The page's beforeunload handlers answer a close request through the
// engine; the window stays open whatever the answer.
TEST_F(BackendTest, AskingThePageToCloseRunsItsBeforeUnloadHandlers) {
  run_in_loop([&] {
    // A page without a beforeunload handler has no objection, so the answer comes back as Closes
    // and the second argument is not needed.
    auto plain = open_loaded(page_window("plain", "<p>x</p>"));
    ASSERT_TRUE(plain);
    std::vector<PageCloseAnswer> plain_answers;
    ASSERT_TRUE(plain->ask_page_to_close(
        [&](PageCloseAnswer answer, std::function<void(bool)>) { plain_answers.push_back(answer); }));
    ASSERT_TRUE(pump_until([&] { return !plain_answers.empty(); }));
    EXPECT_EQ(plain_answers, std::vector<PageCloseAnswer>{PageCloseAnswer::Closes});
    EXPECT_TRUE(plain->is_visible().value_or(false));

    // The script focuses the input, so the key typed below lands in the page.
    auto keeps = open_loaded(page_window(
        "keeps",
        "<input id=f><script>addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });"
        "document.getElementById('f').focus();</script>"));
    ASSERT_TRUE(keeps);
    // The engine asks only for a page the user has interacted with.
    GtkWindow* native = find_toplevel("Test keeps");
    ASSERT_TRUE(keeps->set_focus());
    // The X server sends typed keys to the focused window, so the key must wait until this one has
    // the focus.
    ASSERT_TRUE(pump_until([&] { return native != nullptr && gtk_window_has_toplevel_focus(native); }));
    type_key(GDK_KEY_a);
    pump_pending();
    std::vector<PageCloseAnswer> answers;
    // Keeps the function that came with the latest answer; calling it settles the page's question,
    // false to stay and true to leave.
    std::function<void(bool)> decide;
    auto ask = [&] {
      return keeps->ask_page_to_close([&](PageCloseAnswer answer, std::function<void(bool)> d) {
        answers.push_back(answer);
        decide = std::move(d);
      });
    };
    ASSERT_TRUE(ask());
    ASSERT_TRUE(pump_until([&] { return !answers.empty(); }));
    ASSERT_EQ(answers, std::vector<PageCloseAnswer>{PageCloseAnswer::AsksToStay});
    ASSERT_TRUE(decide);
    decide(false);  // stay: the page is asked again next time
    pump_pending();
    ASSERT_TRUE(ask());
    ASSERT_TRUE(pump_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], PageCloseAnswer::AsksToStay);
    // Leave: the engine closes the page, and its close, answered already,
    // reaches nobody; the window is the program's to end.
    decide(true);
    pump_pending();
    // Still two answers: leaving does not call the handler a third time.
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(backend->window("keeps"), keeps);
    EXPECT_TRUE(keeps->is_visible().value_or(false));
  });
}

TEST_F(BackendTest, WindowOperationsFromAWorkerThreadRunOnTheInterfaceThread) {
  run_in_loop([&] {
    WindowPtr window = open_loaded(page_window("main", "<p>x</p>"));
    ASSERT_TRUE(window);
    std::atomic<bool> done{false};
    // All three start out as failures, so a call that never ran cannot look like a success.
    Result<std::string> url = fail("not asked");
    Status evaluated = fail("not asked");
    Result<Size> size = fail("not asked");
    std::thread worker([&] {
      url = window->current_url();
      evaluated = window->eval("__TM_IPC__.invoke('report', {from: 'worker'});");
      size = window->inner_size();
      // Set last, after the three results are written. It is atomic because the other thread reads
      // it while the worker runs; the results themselves are read only after the join.
      done = true;
    });
    // The loop has to turn while the worker waits for its answers, so joining first would block
    // both threads. This is an EXPECT because an ASSERT would return on a timeout and destroy a
    // thread that is still joinable, which ends the program.
    EXPECT_TRUE(pump_until([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(*url, data_url("<p>x</p>"));
    EXPECT_TRUE(evaluated);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (Size{640, 480}));
    EXPECT_EQ(args_of(wait_for_command("report")), nlohmann::json({{"from", "worker"}}));
  });
}

TEST_F(BackendTest, ResizingBelowTheMinimumStopsAtTheMinimum) {
  run_in_loop([&] {
    auto options = page_window("main", "<p>x</p>");
    options.min_width = 500;
    options.min_height = 400;
    auto window = backend->create_window(options);
    ASSERT_TRUE(window);
    // Waits for the starting size to settle, so the shrink below is measured from 640 by 480.
    ASSERT_TRUE(pump_until([&] { return (*window)->inner_size().value_or(Size{}) == Size{640, 480}; }));
    ASSERT_TRUE((*window)->set_inner_size(Size{300, 200}));
    ASSERT_TRUE(pump_until([&] { return sink.count(WindowEventKind::Resized) >= 1; }));
    auto size = (*window)->inner_size();
    ASSERT_TRUE(size);
    // The request for 300 by 200 must end no smaller than 500 by 400. Staying under the old width
    // of 640 shows that the window did shrink and that the request was not simply ignored.
    EXPECT_GE(size->width, 500u);
    EXPECT_GE(size->height, 400u);
    EXPECT_LT(size->width, 640u);
    // The last event must carry the same size that the query returns.
    EXPECT_EQ(sink.window_events.back().size, *size);
  });
}

TEST_F(BackendTest, MovingReportsTheNewOuterPositionOnce) {
  run_in_loop([&] {
    auto window = backend->create_window(page_window("main", "<p>x</p>"));
    ASSERT_TRUE(window);
    // The move is made once the window is on the screen.
    pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(find_toplevel("Test main"))); });
    ASSERT_TRUE((*window)->set_outer_position(Position{100, 120}));
    ASSERT_TRUE(pump_until([&] { return sink.count(WindowEventKind::Moved) >= 1; }));
    EXPECT_EQ((*window)->outer_position().value_or(Position{}), (Position{100, 120}));
    EXPECT_EQ(sink.window_events.back().kind, WindowEventKind::Moved);
    EXPECT_EQ(sink.window_events.back().position, (Position{100, 120}));
    // Setting the same position again changes nothing and reports nothing.
    const int moves = sink.count(WindowEventKind::Moved);
    ASSERT_TRUE((*window)->set_outer_position(Position{100, 120}));
    // An event that should not come cannot be waited for. The resize gives a later event to wait
    // for, so a stray move report would have had time to arrive before the count is compared.
    ASSERT_TRUE((*window)->set_inner_size(Size{600, 450}));
    ASSERT_TRUE(pump_until([&] { return sink.count(WindowEventKind::Resized) >= 1; }));
    EXPECT_EQ(sink.count(WindowEventKind::Moved), moves);
  });
}

TEST_F(BackendTest, MonitorsAreReportedInPhysicalPixels) {
  run_in_loop([&] {
    auto monitors = backend->monitors();
    ASSERT_TRUE(monitors);
    // Also keeps `front()` below from being called on an empty list.
    ASSERT_EQ(monitors->size(), 1u);
    // The virtual screen the tests run on.
    EXPECT_EQ(monitors->front(), (Rect{Position{0, 0}, Size{1920, 1200}}));
  });
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
