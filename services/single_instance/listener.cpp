#include "services/single_instance/listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tallowmere::single_instance {

namespace {

// How long one connection may take to deliver its message. A second launch
// sends its whole message right after connecting; without a limit, one peer
// that connects and stays silent would stop every later hand-off, since
// connections are served one after another.
constexpr std::chrono::milliseconds kMessageTimeLimit{2000};

}  // namespace

std::shared_ptr<Listener> Listener::open(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, path.data(), path.size());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return nullptr;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<Listener>(new Listener(fd, wake[0], wake[1]));
}

Listener::Listener(int socket_fd, int wake_read, int wake_write)
    : socket_fd_(socket_fd), wake_read_(wake_read), wake_write_(wake_write) {}

Listener::~Listener() {
  ::close(socket_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
}

void Listener::stop() {
  const char byte = 1;
  // The pipe stays readable from here on; a full pipe is readable already.
  ssize_t written;
  do {
    written = ::write(wake_write_, &byte, 1);
  } while (written < 0 && errno == EINTR);
}

bool Listener::wait_finished(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return finished_cv_.wait_for(lock, limit, [this] { return finished_; });
}

bool Listener::read_message(int connection, std::string& message, bool* stopped) {
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + kMessageTimeLimit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;  // too slow: the message is dropped
    pollfd fds[2] = {{connection, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) continue;  // the deadline is checked above
    if (fds[1].revents != 0) {
      *stopped = true;
      return false;
    }
    const ssize_t got = ::read(connection, buffer, sizeof buffer);
    if (got == 0) return true;  // the peer closed: the message is complete
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    message.append(buffer, static_cast<std::size_t>(got));
  }
}

void Listener::serve(const std::function<void(const Handoff&)>& deliver) {
  for (;;) {
    pollfd fds[2] = {{socket_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    const int connection = ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;  // an accept error only loses that connection
    std::string message;
    bool stopped = false;
    const bool complete = read_message(connection, message, &stopped);
    ::close(connection);
    if (stopped) break;
    if (!complete) continue;
    if (auto handoff = decode_handoff(message)) deliver(*handoff);
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  finished_cv_.notify_all();
}

}  // namespace tallowmere::single_instance
