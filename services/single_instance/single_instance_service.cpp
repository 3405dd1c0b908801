#include "services/single_instance/single_instance_service.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "services/single_instance/handoff_message.h"
#include "services/single_instance/listener.h"
#include "services/single_instance/peer_credentials.h"
#include "services/single_instance/startup_lock.h"

namespace tallowmere::single_instance {

namespace {

// How long a destroyed service waits for its listener's thread to return.
constexpr std::chrono::seconds kListenerStopLimit{10};
// How long a start waits for another start to finish taking the hand-off path.
constexpr std::chrono::milliseconds kStartupLockLimit{2000};

StartupRole role_for_error(int error) {
  return (error == ENOENT || error == ECONNREFUSED) ? StartupRole::Serve : StartupRole::Alone;
}

std::string current_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.c_str());
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

void exit_now(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

StartupRole hand_off(const std::string& socket_path, const std::string& message) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that does not fit a socket address is an error of its own kind.
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return StartupRole::Alone;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return role_for_error(errno);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    return role_for_error(error);
  }
  // The path is in a shared folder: a listener of another user gets nothing,
  // and this process neither hands off to it nor takes its place.
  if (!peer_is_same_user(fd)) {
    ::close(fd);
    return StartupRole::Alone;
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return role_for_error(error);
    }
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);  // the end of the connection ends the message
  return StartupRole::HandedOff;
}

SingleInstanceService::SingleInstanceService(SingleInstanceOptions options) : options_(std::move(options)) {
  if (!options_.exit_process) options_.exit_process = exit_now;
  if (!options_.working_directory) options_.working_directory = current_directory;
}

SingleInstanceService::~SingleInstanceService() {
  if (!listener_) return;
  listener_->stop();
  // The listener's thread calls back into the application; it must be done
  // before the application that owns this service goes away.
  listener_->wait_finished(kListenerStopLimit);
}

bool SingleInstanceService::serving() const { return listener_ != nullptr && listener_->listening(); }

Status SingleInstanceService::init(shell::App& app) {
  const std::string message = encode_handoff(options_.working_directory(), options_.arguments);
  // True when this process goes on to serve.
  auto check = [&] {
    switch (hand_off(options_.socket_path, message)) {
      case StartupRole::HandedOff:
        // Nothing else of the start-up runs in a process that handed off.
        options_.exit_process(0);
        return false;
      case StartupRole::Alone:
        return false;
      case StartupRole::Serve:
        break;
    }
    return true;
  };
  if (!check()) return {};
  std::shared_ptr<Listener> listener;
  {
    // Nobody served a moment ago. Under the lock, look again (a start at the
    // same moment may have taken the path meanwhile) before replacing the path.
    // Without the lock (held elsewhere, or a file that is not this user's) the
    // path is still looked at again right before it is replaced.
    StartupLock lock(options_.socket_path + ".lock", kStartupLockLimit);
    if (!check()) return {};
    // Whatever is left at the path (a crashed instance's socket) is replaced.
    ::unlink(options_.socket_path.c_str());
    listener = Listener::open(options_.socket_path);
  }
  if (!listener) return {};  // runs without serving hand-offs
  auto callback = options_.on_second_launch;
  shell::App* owner = &app;  // the service, and so this listener, never outlive the app
  try {
    app.tasks().spawn([listener, owner, callback] {
      try {
        listener->serve([&](const Handoff& handoff) {
          if (callback) callback(*owner, handoff.arguments, handoff.working_directory);
        });
      } catch (...) {
        // serve() contains every connection's failures; this only keeps the
        // runtime's thread alive should the loop itself ever throw.
        listener->stop();
      }
    });
  } catch (const std::system_error&) {
    return {};
  }
  listener_ = listener;
  // The application waits for its tasks before it goes away, and the
  // listener blocks in poll: a companion task sleeps on the runtime and stops
  // the listener when the runtime shuts down.
  try {
    app.tasks().spawn([listener, owner] {
      while (owner->tasks().sleep_for(std::chrono::hours(24))) {
      }
      listener->stop();
    });
  } catch (const std::system_error&) {
    listener->stop();
    listener_.reset();
  }
  return {};
}

void SingleInstanceService::on_run_event(shell::App&, shell::RunEvent event) {
  if (event != shell::RunEvent::Exit || !listener_) return;
  // Only the serving process owns the file: a process running alone beside
  // another instance must not take that instance's socket away.
  ::unlink(options_.socket_path.c_str());
  listener_->stop();
}

std::unique_ptr<SingleInstanceService> make_single_instance_service(std::string socket_path,
                                                                    std::vector<std::string> arguments,
                                                                    SecondLaunchCallback on_second_launch) {
  SingleInstanceOptions options;
  options.socket_path = std::move(socket_path);
  options.arguments = std::move(arguments);
  options.on_second_launch = std::move(on_second_launch);
  return std::make_unique<SingleInstanceService>(std::move(options));
}

}  // namespace tallowmere::single_instance
