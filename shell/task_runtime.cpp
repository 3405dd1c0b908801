#include "shell/task_runtime.h"

#include <exception>
#include <thread>

#include "lib/thread_name.h"

namespace tallowmere::shell {

TaskRuntime::~TaskRuntime() {
  shutdown();
  wait_idle();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return active_ == 0; });
}

void TaskRuntime::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ++active_;
  }
  std::thread([this, work = std::move(work)] {
    name_this_thread(kTaskThreadName);
    // Exceptions never leave a task: a thread that throws would end the process.
    try {
      work();
    } catch (const std::exception&) {
    }
    std::lock_guard lock(mutex_);
    --active_;
    wake_.notify_all();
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
