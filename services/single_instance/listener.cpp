#include "services/single_instance/listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "lib/diag.h"
#include "services/single_instance/peer_credentials.h"

namespace tallowmere::single_instance {

namespace {

// How long one connection may take to deliver its message. A second launch
// sends its whole message right after connecting; without a limit, one peer
// that connects and stays silent would stop every later hand-off, since
// connections are served one after another.
constexpr std::chrono::milliseconds kMessageTimeLimit{2000};
// A hand-off is a directory and a few arguments; anything larger is not one,
// and is dropped as soon as it passes this size rather than held in memory.
constexpr std::size_t kMessageSizeLimit = 1u << 20;
// How long accepting pauses when the process is out of descriptors or
// memory: the pending connection stays readable, so without a pause the loop
// would spin until the shortage ends.
constexpr int kAcceptBackOffMs = 200;

bool is_resource_shortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Errors of accept that concern only the one connection being accepted.
bool is_connection_error(int error) {
  return error == EINTR || error == EAGAIN || error == ECONNABORTED || error == EPROTO || error == EPERM ||
         error == ENETDOWN || error == ENOPROTOOPT || error == EHOSTDOWN || error == ENONET || error == EHOSTUNREACH ||
         error == EOPNOTSUPP || error == ENETUNREACH;
}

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
  auto listener = std::shared_ptr<Listener>(new Listener(fd, wake[0], wake[1], path));
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    listener->socket_device_ = info.st_dev;
    listener->socket_inode_ = info.st_ino;
  }
  return listener;
}

Listener::Listener(int socket_fd, int wake_read, int wake_write, std::string path)
    : socket_fd_(socket_fd), path_(std::move(path)), wake_read_(wake_read), wake_write_(wake_write) {}

void Listener::abandon() {
  if (socket_fd_ < 0) return;
  struct stat info {};
  if (socket_inode_ != 0 && ::lstat(path_.c_str(), &info) == 0 && info.st_dev == socket_device_ &&
      info.st_ino == socket_inode_) {
    ::unlink(path_.c_str());
  }
  ::close(socket_fd_);
  socket_fd_ = -1;
}

bool Listener::listening() const { return listening_.load(); }

bool Listener::wait_stopped(std::chrono::milliseconds limit) {
  pollfd wake{wake_read_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wake, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

Listener::~Listener() {
  if (socket_fd_ >= 0) ::close(socket_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
}

void Listener::stop() {
  listening_ = false;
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
    if (message.size() + static_cast<std::size_t>(got) > kMessageSizeLimit) return false;  // not a hand-off
    message.append(buffer, static_cast<std::size_t>(got));
  }
}

void Listener::serve(const std::function<void(const Handoff&)>& deliver) {
  bool stopped = false;
  try {
    stopped = serve_connections(deliver);
  } catch (const std::exception& e) {
    diag("single instance: the listener ended: {}", e.what());
  } catch (...) {
    diag("single instance: the listener ended");
  }
  // A socket nobody accepts on would take every later start's hand-off.
  if (!stopped) abandon();
  listening_ = false;
  std::lock_guard lock(mutex_);
  finished_ = true;
  finished_cv_.notify_all();
}

bool Listener::serve_connections(const std::function<void(const Handoff&)>& deliver) {
  for (;;) {
    pollfd fds[2] = {{socket_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      diag("single instance: waiting for connections failed: {}", std::strerror(errno));
      return false;
    }
    if (fds[1].revents != 0) return true;
    // The socket itself is broken or shut down: it will never accept again.
    if ((fds[0].revents & (POLLERR | POLLNVAL | POLLHUP)) != 0) {
      diag("single instance: the socket stopped listening");
      return false;
    }
    const int connection =
        accept_call_ ? accept_call_(socket_fd_) : ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      const int error = errno;
      if (is_connection_error(error)) continue;  // only that connection is lost
      // A shortage of descriptors or memory, or anything else: the pending
      // connection stays readable, so accepting pauses rather than spins.
      if (!is_resource_shortage(error)) diag("single instance: accepting failed: {}", std::strerror(error));
      if (wait_stopped(std::chrono::milliseconds(kAcceptBackOffMs))) return true;
      continue;
    }
    // Someone else's process gets nothing read and nothing delivered.
    if (!peer_is_same_user(connection)) {
      ::close(connection);
      continue;
    }
    bool stopped = false;
    bool complete = false;
    std::string message;
    try {
      complete = read_message(connection, message, &stopped);
    } catch (const std::exception& e) {
      diag("single instance: hand-off dropped while reading: {}", e.what());
    }
    ::close(connection);
    if (stopped) return true;
    if (!complete) continue;
    // One connection's trouble ends that connection, never the listener.
    try {
      if (auto handoff = decode_handoff(message)) deliver(*handoff);
    } catch (const std::exception& e) {
      diag("single instance: hand-off dropped: {}", e.what());
    } catch (...) {
      diag("single instance: hand-off dropped");
    }
  }
}

}  // namespace tallowmere::single_instance
