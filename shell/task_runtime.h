// Background tasks: detached threads, and sleeps that end early when the
// application exits (a 24-hour sleep must not hold up quitting). A task that
// waits on sockets also watches stop_descriptor() so that a slow network
// does not hold up quitting either.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tallowmere::shell {

class TaskRuntime {
 public:
  TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  // Shuts down and waits for the running tasks to leave: a task may be asleep
  // on this runtime, which must not vanish under it.
  ~TaskRuntime();

  // Starts work on a detached thread of its own; false when no thread could
  // be started (the work is then dropped and nothing is left counted).
  bool spawn(std::function<void()> work);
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
  // A descriptor that becomes readable when the runtime shuts down, for a
  // task to watch beside its own in poll; -1 when none could be made (the
  // task then waits out its own time limit).
  int stop_descriptor() const { return stop_pipe_[0]; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool shutting_down_ = false;
  int active_ = 0;               // tasks started and not yet finished
  int stop_pipe_[2] = {-1, -1};  // written to (once) at shutdown
};

}  // namespace tallowmere::shell
