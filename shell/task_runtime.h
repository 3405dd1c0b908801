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
  bool shutting_down() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool shutting_down_ = false;
};

}  // namespace tallowmere::shell
