// The serving side of the hand-off socket: accepts one connection at a time,
// reads each message to its end and passes the valid ones on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/single_instance/handoff_message.h"

namespace tallowmere::single_instance {

class Listener {
 public:
  // Binds a local stream socket to the path and listens; nullptr on failure.
  static std::shared_ptr<Listener> open(const std::string& path);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Serves until stop(): each connection is read until the peer closes it (for
  // at most two seconds: a slower message is dropped); a
  // read error or a message that is not UTF-8 drops it; accept errors are
  // skipped. Runs on the calling thread.
  void serve(const std::function<void(const Handoff&)>& deliver);
  // Wakes serve() and makes it return. Any thread.
  void stop();
  // Waits until a started serve() has returned (true), at most `limit`.
  bool wait_finished(std::chrono::milliseconds limit);

 private:
  Listener(int socket_fd, int wake_read, int wake_write);
  // The whole message of one connection; false when it was dropped or the
  // listener was stopped while reading (then *stopped is set).
  bool read_message(int connection, std::string& message, bool* stopped);

  int socket_fd_;
  int wake_read_;
  int wake_write_;
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
};

}  // namespace tallowmere::single_instance
