// The serving side of the hand-off socket: accepts one connection at a time,
// reads each message to its end and passes the valid ones on.
#pragma once

#include <sys/types.h>

#include <atomic>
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

  // Serves until stop(): each connection of this user is read until the peer
  // closes it (for at most two seconds and 1 MiB: a slower or larger message
  // is dropped); connections of other users are closed unread; a read error,
  // a message that is not UTF-8 or an exception while delivering drops that
  // message only. An error while accepting never ends serving: one that
  // concerns only the connection is skipped, any other (a shortage of
  // descriptors or memory, among others) pauses accepting for a moment.
  // Serving that ends for any reason but stop() (a broken socket, an
  // exception) closes the socket and removes its file, when the file is still
  // this listener's, so that the next start serves instead of handing off to
  // nobody. Runs on the calling thread.
  void serve(const std::function<void(const Handoff&)>& deliver);
  // Wakes serve() and makes it return. Any thread.
  void stop();
  // Waits until a started serve() has returned (true), at most `limit`.
  bool wait_finished(std::chrono::milliseconds limit);
  // True from open() until stop() or until serve() has returned.
  bool listening() const;

  // Accepts the next connection of the listening socket: a descriptor, or -1
  // with errno set. accept4 by default; tests stand in a shortage with it.
  using AcceptCall = std::function<int(int listening_fd)>;
  void set_accept_call(AcceptCall accept_call) { accept_call_ = std::move(accept_call); }

 private:
  Listener(int socket_fd, int wake_read, int wake_write, std::string path);
  // The loop of serve(); true when it ended by stop().
  bool serve_connections(const std::function<void(const Handoff&)>& deliver);
  // Closes the socket and removes its file if the file is still this socket.
  void abandon();
  // The whole message of one connection; false when it was dropped or the
  // listener was stopped while reading (then *stopped is set).
  bool read_message(int connection, std::string& message, bool* stopped);
  // Sleeps up to `limit`; true when stop() was called meanwhile.
  bool wait_stopped(std::chrono::milliseconds limit);

  int socket_fd_;  // -1 once abandoned
  std::string path_;
  // The socket file's identity once bound: the file is removed only while
  // it is still this one (another start may have replaced it).
  dev_t socket_device_ = 0;
  ino_t socket_inode_ = 0;
  int wake_read_;
  int wake_write_;
  std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  std::atomic<bool> listening_{true};
  AcceptCall accept_call_;
};

}  // namespace tallowmere::single_instance
