// The interface thread's work queue. Work posted from any thread runs on the
// interface thread in posting order; work posted after the loop has ended is
// destroyed without running (a waiting caller sees its promise broken).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tallowmere::shell::gtk {

class UiLoop : public std::enable_shared_from_this<UiLoop> {
 public:
  // The calling thread becomes the interface thread.
  static std::shared_ptr<UiLoop> create();
  UiLoop(const UiLoop&) = delete;
  UiLoop& operator=(const UiLoop&) = delete;
  ~UiLoop();

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  void post(std::function<void()> work);

  // The loop's lifecycle as seen by request_exit and post.
  void mark_running();
  bool running() const;
  // Ends the queue for good: pending and later work is destroyed unrun.
  void mark_ended();
  bool ended() const;

 private:
  UiLoop() = default;
  static int dispatch(void* data);
  void drain();

  std::thread::id ui_thread_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  bool running_ = false;
  bool ended_ = false;
};

}  // namespace tallowmere::shell::gtk
