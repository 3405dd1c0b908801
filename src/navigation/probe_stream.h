// An established TCP connection as the connectivity probe speaks through it:
// the real one is a socket, tests give scripted ones.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tallowmere::navigation {

using ProbeDeadline = std::chrono::steady_clock::time_point;

class ProbeStream {
 public:
  virtual ~ProbeStream() = default;
  // Sends all of data before the deadline; false when the connection fails
  // or the time runs out first.
  virtual bool send(std::string_view data, ProbeDeadline deadline) = 0;
  // The next bytes the peer sent, waiting until the deadline at most; empty
  // when the peer closed the connection, an error occurred or time ran out.
  virtual std::string receive(ProbeDeadline deadline) = 0;
};

}  // namespace tallowmere::navigation
