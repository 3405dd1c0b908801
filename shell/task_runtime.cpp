#include "shell/task_runtime.h"

#include <exception>
#include <thread>

namespace tallowmere::shell {

void TaskRuntime::spawn(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    // Exceptions never leave a task: a thread that throws would end the process.
    try {
      work();
    } catch (const std::exception&) {
    }
  }).detach();
}

bool TaskRuntime::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, duration, [this] { return shutting_down_; });
}

void TaskRuntime::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
  }
  wake_.notify_all();
}

bool TaskRuntime::shutting_down() const {
  std::lock_guard lock(mutex_);
  return shutting_down_;
}

}  // namespace tallowmere::shell
