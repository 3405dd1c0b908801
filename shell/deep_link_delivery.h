// Deep-link delivery: the lists of URLs the system opens the program with.
// On Linux they are the URLs among the program's arguments, at start and in
// every hand-off from a second launch.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tallowmere::shell {

class DeepLinks {
 public:
  using List = std::vector<std::string>;
  using Listener = std::function<void(const List&)>;

  void set_listener(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
  }
  // Records the list as the current one and calls the listener, if any.
  void deliver(const List& urls) {
    Listener listener;
    {
      std::lock_guard lock(mutex_);
      current_ = urls;
      listener = listener_;
    }
    if (listener) listener(urls);
  }
  // Records the list without calling anyone (the list the program started with).
  void set_current(const List& urls) {
    std::lock_guard lock(mutex_);
    current_ = urls;
  }
  std::optional<List> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;
  Listener listener_;
  std::optional<List> current_;
};

}  // namespace tallowmere::shell
