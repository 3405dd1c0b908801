// The one way to carry work out on the interface thread and wait for its
// result: inline when the caller is already there (so it never deadlocks),
// posted otherwise. Only the posted work holds the promise, so when the loop
// drops the work unrun (it has ended) the wait ends instead of lasting forever.
#pragma once

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace tallowmere::shell {

inline constexpr const char* kInterfaceThreadGone = "the interface thread is no longer running";

// post: hands a std::function<void()> to the interface thread's queue.
// work: gives a value (not void). when_gone: gives the value for a caller
// whose work the loop dropped.
template <class Post, class F, class Gone>
std::invoke_result_t<F> post_and_wait(bool on_ui_thread, Post&& post, F&& work, Gone&& when_gone) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<R>, "the work gives the caller a value");
  if (on_ui_thread) return work();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  post([promise = std::move(promise), work = std::forward<F>(work)]() mutable { promise->set_value(work()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    return when_gone();
  }
}

}  // namespace tallowmere::shell
