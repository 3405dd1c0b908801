// A lock that makes the start-up check and the taking of the hand-off path one
// step. Two processes started at the same moment can both find nobody serving;
// without it both would replace the socket file, the second taking the path
// from under the first, and two instances would run.
#pragma once

#include <chrono>
#include <string>

namespace tallowmere::single_instance {

class StartupLock {
 public:
  // Locks the file at `path` (created when missing, never followed through a
  // symbolic link, and only when it is a regular file of this user), waiting
  // at most `limit` for another holder. The lock
  // belongs to the open file, so a process that dies holding it releases it.
  StartupLock(const std::string& path, std::chrono::milliseconds limit);
  ~StartupLock();
  StartupLock(const StartupLock&) = delete;
  StartupLock& operator=(const StartupLock&) = delete;

  // False when the file could not be opened or locked in time: the caller
  // goes on without it, as it would with no lock at all.
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace tallowmere::single_instance
