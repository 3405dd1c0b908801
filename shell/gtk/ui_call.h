// The backend's post-and-wait for operations that give a Result: the shell's
// post_and_wait on the GTK loop, failing with kInterfaceThreadGone when the loop ended.
#pragma once

#include <functional>
#include <utility>

#include "lib/result.h"
#include "shell/gtk/ui_loop.h"
#include "shell/post_and_wait.h"

namespace tallowmere::shell::gtk {

// work: a callable returning Result<T> (or Status), run on the interface thread.
template <class F>
auto call_on_ui(UiLoop& loop, F&& work) -> decltype(work()) {
  using R = decltype(work());
  return post_and_wait(
      loop.on_ui_thread(), [&loop](std::function<void()> posted) { loop.post(std::move(posted)); },
      std::forward<F>(work), []() -> R { return fail(kInterfaceThreadGone); });
}

}  // namespace tallowmere::shell::gtk
