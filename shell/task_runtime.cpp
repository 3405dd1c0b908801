/*
 * Runs work on detached threads and counts them in active_, since they can't be joined. One mutex
 * guards the count and the shutdown flag, and one condition variable serves both sleepers and
 * wait_idle(). The destructor relies on shutdown() coming before wait_idle(), so that sleeping
 * tasks can end.
 */
#include "shell/task_runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "lib/thread_name.h"

namespace tallowmere::shell {

namespace {

bool close_on_exec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

}  // namespace

TaskRuntime::TaskRuntime() {
  // pipe + fcntl rather than pipe2: the runtime is portable code.
  if (::pipe(stop_pipe_) != 0) {
    stop_pipe_[0] = stop_pipe_[1] = -1;
    return;
  }
  if (!close_on_exec(stop_pipe_[0]) || !close_on_exec(stop_pipe_[1])) {
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    stop_pipe_[0] = stop_pipe_[1] = -1;
  }
}

TaskRuntime::~TaskRuntime() {
  shutdown();
  wait_idle();
  for (int fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return active_ == 0; });
}

bool TaskRuntime::spawn(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the thread exists, so a wait_idle() right after spawn() can't miss the task.
    ++active_;
  }
  try {
    std::thread([this, work = std::move(work)] {
      name_this_thread(kTaskThreadName);
      // Exceptions never leave a task: a thread that throws would end the process.
      try {
        work();
      } catch (...) {
      }
      std::lock_guard lock(mutex_);
      --active_;
      // Notified under the lock: wait_idle() can't return, and the destructor go on, before this
      // call is done.
      wake_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(mutex_);
    --active_;
    wake_.notify_all();
    return false;
  }
  return true;
}

bool TaskRuntime::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate is checked again at each wake-up, so another task's end doesn't cut the sleep
  // short.
  return !wake_.wait_for(lock, duration, [this] { return shutting_down_; });
}

void TaskRuntime::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // A second call stops here, which keeps the pipe to a single byte.
    if (shutting_down_) return;
    shutting_down_ = true;
  }
  wake_.notify_all();
  if (stop_pipe_[1] >= 0) {
    const char stop = 1;
    // One byte makes the read end readable for good; nobody reads it.
    while (::write(stop_pipe_[1], &stop, 1) < 0 && errno == EINTR) {
    }
  }
}

bool TaskRuntime::shutting_down() const {
  std::lock_guard lock(mutex_);
  return shutting_down_;
}

}  // namespace tallowmere::shell
