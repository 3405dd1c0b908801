// Carries an operation out on the interface thread and waits for its result:
// inline when already there (so it never deadlocks), posted otherwise. When
// the loop has ended the posted work is destroyed unrun and the caller gets an
// error instead of waiting forever.
#pragma once

#include <future>
#include <memory>
#include <utility>

#include "lib/result.h"
#include "shell/gtk/ui_loop.h"

namespace tallowmere::shell::gtk {

inline constexpr const char* kLoopGone = "the interface thread is no longer running";

// work: a callable returning Result<T> (or Status), run on the interface thread.
template <class F>
auto call_on_ui(UiLoop& loop, F&& work) -> decltype(work()) {
  using R = decltype(work());
  if (loop.on_ui_thread()) return work();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  // The posted work holds the only reference to the promise: when the loop
  // drops the work unrun, the promise breaks and get() below returns.
  loop.post([promise = std::move(promise), work = std::forward<F>(work)]() mutable { promise->set_value(work()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return fail(kLoopGone);
  }
}

}  // namespace tallowmere::shell::gtk
