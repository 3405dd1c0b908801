#include "shell/gtk/ui_loop.h"

#include <glib.h>

#include <exception>

#include "lib/diag.h"
#include "shell/gtk/guarded.h"

// GLib's own locks are futexes the thread checker cannot see, so a hand-off
// through an idle source looks like a race to it. In such builds the two ends
// of the hand-off say so explicitly; other builds compile nothing.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define TM_HANDOFF_RELEASE(p) __tsan_release(p)
#define TM_HANDOFF_ACQUIRE(p) __tsan_acquire(p)
#else
#define TM_HANDOFF_RELEASE(p) ((void)(p))
#define TM_HANDOFF_ACQUIRE(p) ((void)(p))
#endif

namespace tallowmere::shell::gtk {

namespace {

// What the idle source carries: a weak handle, so that a queue destroyed
// before its source fires is never touched.
struct DispatchData {
  std::weak_ptr<UiLoop> loop;
};

void free_dispatch_data(gpointer data) { delete static_cast<DispatchData*>(data); }

}  // namespace

std::shared_ptr<UiLoop> UiLoop::create() {
  std::shared_ptr<UiLoop> loop(new UiLoop());
  loop->ui_thread_ = std::this_thread::get_id();
  return loop;
}

UiLoop::~UiLoop() = default;

void UiLoop::post(std::function<void()> work) {
  if (!work) return;
  std::function<void()> dropped;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (ended_) {
      dropped = std::move(work);
    } else {
      queue_.push_back(std::move(work));
      if (!scheduled_) scheduled_ = schedule = true;
    }
  }
  if (dropped) {
    // Destroyed unrun, outside the lock: its destructor may post again.
    dropped = nullptr;
    return;
  }
  if (schedule) {
    // g_idle_add_full is safe from any thread; it wakes the default context.
    auto* data = new DispatchData{weak_from_this()};
    TM_HANDOFF_RELEASE(data);
    g_idle_add_full(G_PRIORITY_DEFAULT, &UiLoop::dispatch, data, free_dispatch_data);
  }
}

int UiLoop::dispatch(void* data) {
  TM_HANDOFF_ACQUIRE(data);
  auto loop = static_cast<DispatchData*>(data)->loop.lock();
  if (loop) loop->drain();
  return G_SOURCE_REMOVE;
}

void UiLoop::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    scheduled_ = false;
  }
  while (!batch.empty()) {
    auto work = std::move(batch.front());
    batch.pop_front();
    if (ended()) continue;  // the loop ended while this batch ran
    guarded("posted work", work);
  }
}

void UiLoop::mark_running() {
  std::lock_guard lock(mutex_);
  running_ = true;
}

bool UiLoop::running() const {
  std::lock_guard lock(mutex_);
  return running_ && !ended_;
}

void UiLoop::mark_ended() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    running_ = false;
    dropped.swap(queue_);
  }
  // dropped is destroyed here, outside the lock.
}

bool UiLoop::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace tallowmere::shell::gtk
