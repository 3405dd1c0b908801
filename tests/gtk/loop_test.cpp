/*
 * Checks how the backend's loop starts, takes work from other threads and ends. Two tests set
 * sink.ready and call run() themselves to control the exit code; others hand a body to
 * run_in_loop. An exit request is accepted once the loop runs, and work posted after its end is
 * dropped.
 */
#include <atomic>
#include <thread>

#include "backend_fixture.h"

namespace tallowmere::shell::gtk::testing {
namespace {

TEST_F(BackendTest, ReadyIsReportedOnceFromInsideTheLoop) {
  int ready = 0;
  sink.ready = [&] {
    ++ready;
    EXPECT_TRUE(backend->on_ui_thread());
    ASSERT_TRUE(backend->request_exit(3));
  };
  EXPECT_EQ(backend->run(sink), 3);
  EXPECT_EQ(ready, 1);
}

TEST_F(BackendTest, ExitBeforeTheLoopRunsIsRefused) { EXPECT_FALSE(backend->request_exit(0)); }

TEST_F(BackendTest, AWorkerCanEndTheLoopWithItsCode) {
  std::thread worker;
  // The worker starts from ready because an exit request made before the loop runs is refused.
  sink.ready = [&] {
    worker = std::thread([&] {
      EXPECT_FALSE(backend->on_ui_thread());
      EXPECT_TRUE(backend->request_exit(7));
    });
  };
  EXPECT_EQ(backend->run(sink), 7);
  worker.join();
}

TEST_F(BackendTest, PostedWorkRunsInOrderOnTheInterfaceThread) {
  std::vector<int> order;
  std::atomic<bool> all_on_ui{true};
  run_in_loop([&] {
    std::thread worker([&] {
      for (int i = 0; i < 50; ++i) {
        backend->post([&, i] {
          if (!backend->on_ui_thread()) all_on_ui = false;
          order.push_back(i);
        });
      }
    });
    // The interface thread is blocked here, so post() must queue and return without waiting for
    // it.
    worker.join();
    ASSERT_TRUE(pump_until([&] { return order.size() == 50; }));
  });
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(all_on_ui);
}

TEST_F(BackendTest, WorkPostedAfterTheLoopEndedIsDestroyedUnrun) {
  WindowPtr window;
  run_in_loop([&] { window = open_loaded(page_window("main", "<p>x</p>")); });
  ASSERT_TRUE(window);
  // The posted closure holds a second reference: the count is 2 while the closure lives and 1 once
  // it is destroyed.
  auto token = std::make_shared<int>(0);
  bool ran = false;
  backend->post([token, &ran] { ran = true; });
  pump_pending();
  EXPECT_FALSE(ran);
  EXPECT_EQ(token.use_count(), 1);  // the posted work is gone

  // The interface thread still answers inline (the exit clean-up reads state)...
  EXPECT_TRUE(window->inner_size());
  // ...while a worker gets an error instead of waiting forever.
  Result<Size> from_worker = Size{};
  std::thread([&] { from_worker = window->inner_size(); }).join();
  ASSERT_FALSE(from_worker);
  EXPECT_EQ(from_worker.error().message, "the interface thread is no longer running");
}

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
