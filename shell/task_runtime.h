// Background tasks: detached threads, and sleeps that end early when the
// application exits (a 24-hour sleep must not hold up quitting).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tallowmere::shell {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  // Shuts down and waits for the running tasks to leave: a task may be asleep
  // on this runtime, which must not vanish under it.
  ~TaskRuntime();

  // Starts work on a detached thread of its own.
  void spawn(std::function<void()> work);
  // Sleeps for the duration; returns false at once (or as soon as it happens)
  // when the runtime is shutting down.
  bool sleep_for(std::chrono::milliseconds duration);
  bool sleep_seconds(double seconds) {
    return sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
  }
  // Wakes every sleeper; later sleeps return false at once.
  void shutdown();
  // Waits until every task has finished (after shutdown, sleeping tasks end).
  void wait_idle();
  bool shutting_down() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool shutting_down_ = false;
  int active_ = 0;  // tasks started and not yet finished
};

}  // namespace tallowmere::shell
