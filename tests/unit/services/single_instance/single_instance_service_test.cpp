#include "services/single_instance/single_instance_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "services/single_instance/handoff_message.h"
#include "services/single_instance/listener.h"
#include "services/single_instance/startup_lock.h"
#include "shell/fake/fake_backend.h"
#include "tests/support/temp_folder.h"

namespace tallowmere::single_instance {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;

bool is_socket(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// What the serving side's callback received, for waiting on from the test.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Handoff> handoffs;

  void record(const Handoff& handoff) {
    std::lock_guard lock(mutex);
    handoffs.push_back(handoff);
    arrived.notify_all();
  }
  SecondLaunchCallback callback() {
    return [this](shell::App&, const Args& args, const std::string& cwd) { record({args, cwd}); };
  }
  bool wait_count(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return handoffs.size() >= count; });
  }
};

// One process's start: the app with only this service on a fake backend.
struct Instance {
  std::optional<int> exit_status;
  bool backend_started = false;
  std::unique_ptr<shell::App> app;
  SingleInstanceService* service = nullptr;

  Instance(const std::string& path, Args args, SecondLaunchCallback callback, std::string cwd = "/home/u") {
    SingleInstanceOptions options;
    options.socket_path = path;
    options.arguments = std::move(args);
    options.on_second_launch = std::move(callback);
    options.exit_process = [this](int status) { exit_status = status; };
    options.working_directory = [cwd] { return cwd; };
    auto built = shell::AppBuilder()
                     .service(std::make_unique<SingleInstanceService>(std::move(options)))
                     .build([this]() -> Result<std::shared_ptr<shell::Backend>> {
                       backend_started = true;
                       return std::make_shared<shell::fake::FakeBackend>();
                     });
    EXPECT_TRUE(built.ok());
    app = std::move(*built);
    service = app->service<SingleInstanceService>();
  }
};

// Sends raw bytes to the socket as a second process would, then closes.
void send_raw(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A connected stream to the socket, closed when it goes out of scope; -1 when
// the connection failed.
struct Peer {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  explicit Peer(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
};

// A listener's serve() on a thread of its own, stopped and joined when the
// test ends, a failed assertion included.
class ServingThread {
 public:
  ServingThread(std::shared_ptr<Listener> listener, Received& received)
      : listener_(std::move(listener)),
        thread_([this, &received] { listener_->serve([&](const Handoff& h) { received.record(h); }); }) {}
  ~ServingThread() { finish(); }
  // Stops the listener and waits for its thread; later calls do nothing.
  void finish() {
    listener_->stop();
    if (thread_.joinable()) thread_.join();
  }
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;

 private:
  std::shared_ptr<Listener> listener_;
  std::thread thread_;
};

struct SingleInstance : ::testing::Test {
  testing::TempFolder dir{"tm-si"};
  std::string path = (dir.path() / "test_tallowmere_desktop_si.sock").string();
  Received received;
};

TEST_F(SingleInstance, FirstServesSecondHandsOverAndExitsBeforeTheBackendStarts) {
  Instance first(path, {"/opt/tm"}, received.callback());
  EXPECT_TRUE(first.service->serving());
  EXPECT_TRUE(is_socket(path));
  EXPECT_FALSE(first.exit_status.has_value());

  Instance second(path, {"/opt/tm", "tallowmere://settings/profile?tab=2#top"}, nullptr, "/work dir");
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_FALSE(second.service->serving());

  ASSERT_TRUE(received.wait_count(1));
  EXPECT_EQ(received.handoffs[0], (Handoff{{"/opt/tm", "tallowmere://settings/profile?tab=2#top"}, "/work dir"}));
  EXPECT_TRUE(first.backend_started);
}

TEST_F(SingleInstance, ConnectionsAreServedOneAfterAnother) {
  Instance first(path, {"/opt/tm"}, received.callback());
  for (int i = 0; i < 3; ++i) {
    Instance later(path, {"/opt/tm", std::to_string(i)}, nullptr);
    EXPECT_EQ(later.exit_status, 0);
  }
  ASSERT_TRUE(received.wait_count(3));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(received.handoffs[i].arguments.back(), std::to_string(i));
}

TEST_F(SingleInstance, StaleSocketOfACrashedInstanceIsReplaced) {
  {
    // A socket file with nobody listening: what a killed instance leaves.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(is_socket(path));
  Instance first(path, {"/opt/tm"}, received.callback());
  EXPECT_FALSE(first.exit_status.has_value());
  EXPECT_TRUE(first.service->serving());
  send_raw(path, encode_handoff("/", {"/opt/tm"}));
  ASSERT_TRUE(received.wait_count(1));
}

TEST_F(SingleInstance, AnyOtherFileAtThePathIsReplacedToo) {
  { std::ofstream(path) << "not a socket"; }
  Instance first(path, {"/opt/tm"}, received.callback());
  EXPECT_TRUE(first.service->serving());
  EXPECT_TRUE(is_socket(path));
}

TEST_F(SingleInstance, APathTooLongForASocketRunsAlone) {
  const std::string long_path = (dir.path() / std::string(200, 'x')).string();
  Instance first(long_path, {"/opt/tm"}, received.callback());
  EXPECT_FALSE(first.exit_status.has_value());
  EXPECT_FALSE(first.service->serving());
  EXPECT_TRUE(first.backend_started);
}

TEST_F(SingleInstance, NoSocketPathMeansNoHandOffCheck) {
  Instance first("", {"/opt/tm"}, received.callback());
  EXPECT_FALSE(first.exit_status.has_value());
  EXPECT_FALSE(first.service->serving());
}

TEST_F(SingleInstance, AnUnusableFolderRunsWithoutServing) {
  // Nothing at the path and no folder to bind in: the listener fails silently.
  const std::string missing = (dir.path() / "missing" / "si.sock").string();
  Instance first(missing, {"/opt/tm"}, received.callback());
  EXPECT_FALSE(first.exit_status.has_value());
  EXPECT_FALSE(first.service->serving());
}

TEST_F(SingleInstance, MalformedMessagesAreDroppedAndServingGoesOn) {
  Instance first(path, {"/opt/tm"}, received.callback());
  send_raw(path, "/w\0\0/opt/tm\0\xff"s);
  send_raw(path, "/opt/tm"s);  // no separator: one empty argument
  send_raw(path, encode_handoff("/w", {"/opt/tm", "last"}));
  ASSERT_TRUE(received.wait_count(2));
  EXPECT_EQ(received.handoffs[0], (Handoff{{""}, ""}));
  EXPECT_EQ(received.handoffs[1], (Handoff{{"/opt/tm", "last"}, "/w"}));
}

TEST_F(SingleInstance, ExitRemovesTheSocketFile) {
  Instance first(path, {"/opt/tm"}, received.callback());
  ASSERT_TRUE(is_socket(path));
  first.app->run_exit_cleanup();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SingleInstance, StoppingWakesAListenerThatIsReadingFromAPeerThatNeverCloses) {
  auto listener = Listener::open(path);
  ASSERT_TRUE(listener);
  // The accept itself tells the test that the listener holds the connection;
  // from then on it is reading from a peer that sends half a message.
  std::promise<void> accepted;
  auto was_accepted = accepted.get_future();
  std::once_flag first_connection;
  listener->set_accept_call([&](int listening_fd) {
    const int connection = ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) std::call_once(first_connection, [&] { accepted.set_value(); });
    return connection;
  });
  ServingThread serving(listener, received);
  // Declared after the thread, so it is closed first: a listener that stop()
  // failed to wake still ends its read and the thread can be joined.
  Peer peer(path);
  ASSERT_GE(peer.fd, 0) << std::strerror(errno);
  ASSERT_EQ(::send(peer.fd, "/w\0\0", 4, MSG_NOSIGNAL), 4);
  ASSERT_EQ(was_accepted.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the connection was never accepted";
  listener->stop();
  EXPECT_TRUE(listener->wait_finished(std::chrono::seconds(10)));
  EXPECT_TRUE(received.handoffs.empty()) << "an unfinished message is never delivered";
}

TEST_F(SingleInstance, APeerThatConnectsAndStaysSilentDoesNotStopLaterHandoffs) {
  Instance first(path, {"/opt/tm"}, received.callback());
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  send_raw(path, encode_handoff("/w", {"/opt/tm", "after"}));
  const bool delivered = received.wait_count(1);
  ::close(silent);
  ASSERT_TRUE(delivered) << "the hand-off behind a silent connection never arrived";
  EXPECT_EQ(received.handoffs[0], (Handoff{{"/opt/tm", "after"}, "/w"}));
}

// Starts released together: each must either serve or hand off to the one
// that serves, never take the path from under it. Many rounds, since the
// window between the check and the bind is short.
TEST_F(SingleInstance, StartsAtTheSameMomentEndWithOneServingInstance) {
  constexpr int kRounds = 150;
  constexpr int kStarts = 4;
  for (int round = 0; round < kRounds; ++round) {
    Received round_received;
    std::vector<std::unique_ptr<Instance>> instances(kStarts);
    std::latch ready(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.emplace_back([&, i] {
        ready.arrive_and_wait();
        instances[i] = std::make_unique<Instance>(path, Args{"/opt/tm", std::to_string(i)}, round_received.callback());
      });
    }
    for (auto& start : starts) start.join();

    int serving = 0;
    for (const auto& instance : instances) {
      if (instance->service->serving()) {
        ++serving;
      } else {
        EXPECT_EQ(instance->exit_status, 0) << "round " << round << ": a start neither served nor handed off";
      }
    }
    ASSERT_EQ(serving, 1) << "round " << round;
    ASSERT_TRUE(round_received.wait_count(kStarts - 1)) << "round " << round << ": a hand-off was lost";
    ASSERT_TRUE(is_socket(path));
    // The server's exit removes the file; the next round starts from nothing.
    for (auto& instance : instances) {
      if (instance->service->serving()) instance->service->on_run_event(*instance->app, shell::RunEvent::Exit);
    }
  }
}

// ---- the socket lives in a shared folder -----------------------------------

constexpr uid_t kOtherUser = 65534;

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Runs `body` in a child process as another user; gives its exit status.
// `body` runs after fork, so it sticks to system calls.
int as_other_user(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct SharedFolder : SingleInstance {
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    // Like /tmp: every user may create files in it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  }
};

TEST_F(SharedFolder, AListenerOfAnotherUserGetsNotOneByteAndTheStartRunsAlone) {
  int ready[2], result[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(result), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other user's listener: reads one connection to its end and writes
    // back how many bytes came.
    if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(90);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = address_of(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(91);
    ::chmod(path.c_str(), 0777);  // anyone may connect
    if (::listen(fd, 4) != 0) ::_exit(92);
    if (::write(ready[1], "r", 1) != 1) ::_exit(93);
    const int connection = ::accept(fd, nullptr, nullptr);
    long total = 0;
    char buffer[256];
    for (ssize_t got; (got = ::read(connection, buffer, sizeof buffer)) > 0;) total += got;
    if (::write(result[1], &total, sizeof total) != sizeof total) ::_exit(94);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(result[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user's listener did not start";

  Instance start(path, {"/opt/tm", "tallowmere://login?code=secret"}, received.callback());
  long received_bytes = -1;
  const ssize_t got = ::read(result[0], &received_bytes, sizeof received_bytes);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(result[0]);

  ASSERT_EQ(got, static_cast<ssize_t>(sizeof received_bytes));
  EXPECT_EQ(received_bytes, 0) << "the deep link went to another user's process";
  EXPECT_FALSE(start.exit_status.has_value()) << "the start must not end";
  EXPECT_TRUE(start.backend_started);
  EXPECT_FALSE(start.service->serving()) << "it runs alone, without taking the other user's path";
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOtherUser) << "the other user's socket file stays";
}

TEST_F(SharedFolder, ConnectionsOfAnotherUserAreDroppedUnread) {
  Instance first(path, {"/opt/tm"}, received.callback());
  ASSERT_TRUE(first.service->serving());
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);  // let the other user connect at all
  const std::string foreign = encode_handoff("/x", {"/opt/tm", "tallowmere://from-another-user"});
  const int status = as_other_user([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = address_of(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 10;
    // The listener may close the connection before a byte is sent: fine.
    (void)::send(fd, foreign.data(), foreign.size(), MSG_NOSIGNAL);
    ::close(fd);
    return 0;
  });
  ASSERT_EQ(status, 0) << "the other user could not reach the socket";
  // Served one after another: had the other user's message been taken, it
  // would come before this one.
  send_raw(path, encode_handoff("/w", {"/opt/tm", "own"}));
  ASSERT_TRUE(received.wait_count(1));
  EXPECT_EQ(received.handoffs[0], (Handoff{{"/opt/tm", "own"}, "/w"}));
  EXPECT_EQ(received.handoffs.size(), 1u);
}

// ---- bounded messages, a listener that stays ----------------------------------

TEST_F(SingleInstance, AMessageOverOneMebibyteIsDroppedWithoutWaitingForItsEnd) {
  Instance first(path, {"/opt/tm"}, received.callback());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const auto address = address_of(path);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Valid hand-off bytes, just too many; the sender never closes. The
  // listener must close the connection on its own once the limit is passed.
  std::string big = encode_handoff("/w", {"/opt/tm", std::string((1u << 20) + 1, 'a')});
  bool closed_by_listener = false;
  for (std::size_t sent = 0; sent < big.size() + (1u << 20);) {
    const ssize_t n = sent < big.size() ? ::send(fd, big.data() + sent, big.size() - sent, MSG_NOSIGNAL)
                                        : ::send(fd, "a", 1, MSG_NOSIGNAL);
    if (n < 0) {
      closed_by_listener = errno == EPIPE || errno == ECONNRESET;
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  if (!closed_by_listener) {
    // Everything fitted in the socket buffers: the close shows as the end of input.
    char byte;
    closed_by_listener = ::recv(fd, &byte, 1, 0) == 0;
  }
  ::close(fd);
  EXPECT_TRUE(closed_by_listener);
  send_raw(path, encode_handoff("/w", {"/opt/tm", "after"}));
  ASSERT_TRUE(received.wait_count(1));
  EXPECT_EQ(received.handoffs[0].arguments.back(), "after") << "the oversized message was delivered";
  EXPECT_TRUE(first.service->serving());
}

TEST_F(SingleInstance, AnExceptionWhileDeliveringEndsOnlyThatHandOff) {
  bool thrown = false;
  Instance first(path, {"/opt/tm"}, [&](shell::App& app, const Args& args, const std::string& cwd) {
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("delivery failed");
    }
    received.callback()(app, args, cwd);
  });
  send_raw(path, encode_handoff("/w", {"/opt/tm", "first"}));
  send_raw(path, encode_handoff("/w", {"/opt/tm", "second"}));
  ASSERT_TRUE(received.wait_count(1));
  EXPECT_TRUE(thrown);
  EXPECT_EQ(received.handoffs[0].arguments.back(), "second");
  EXPECT_TRUE(first.service->serving());
}

TEST_F(SingleInstance, ServingEndsWithTheListener) {
  Instance first(path, {"/opt/tm"}, received.callback());
  ASSERT_TRUE(first.service->serving());
  first.service->on_run_event(*first.app, shell::RunEvent::Exit);
  EXPECT_FALSE(first.service->serving());
}

// A process out of descriptors: accept fails with EMFILE while a connection
// waits. The listener must pause between attempts rather than spin, keep
// listening, and take the waiting hand-off once descriptors are free again.
TEST_F(SingleInstance, OutOfDescriptorsPausesAcceptingAndTheWaitingHandOffStillArrives) {
  auto listener = Listener::open(path);
  ASSERT_NE(listener, nullptr);
  constexpr int kShortages = 3;
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::time_point> attempts;
  listener->set_accept_call([&](int listening_fd) {
    {
      std::lock_guard lock(mutex);
      attempts.push_back(std::chrono::steady_clock::now());
      if (attempts.size() <= kShortages) {
        errno = EMFILE;
        return -1;
      }
    }
    return ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC);
  });
  ServingThread serving(listener, received);

  send_raw(path, encode_handoff("/home/u", {"/opt/tm", "tallowmere://after-shortage"}));
  ASSERT_TRUE(received.wait_count(1));
  EXPECT_EQ(received.handoffs[0].arguments.back(), "tallowmere://after-shortage");
  EXPECT_TRUE(listener->listening());

  serving.finish();
  std::lock_guard lock(mutex);
  ASSERT_EQ(attempts.size(), kShortages + 1u);
  // A pause follows every failed attempt: a loop that retried at once would
  // make its attempts microseconds apart.
  for (std::size_t i = 1; i < attempts.size(); ++i) {
    EXPECT_GE(attempts[i] - attempts[i - 1], std::chrono::milliseconds(100)) << "attempt " << i;
  }
}

// Every accept error, whatever it is, leaves the listener serving: the next
// hand-off arrives. Errors other than those of the one connection pause
// accepting first.
TEST_F(SingleInstance, EveryAcceptErrorIsSkippedAndServingGoesOn) {
  const int errors[] = {EINVAL, EBADF, ENOTSOCK, EFAULT, EIO, EMFILE, ENOMEM, ECONNABORTED, EINTR, EPROTO};
  auto listener = Listener::open(path);
  ASSERT_NE(listener, nullptr);
  std::mutex mutex;
  std::size_t next = 0;
  listener->set_accept_call([&](int listening_fd) {
    std::lock_guard lock(mutex);
    if (next < std::size(errors)) {
      errno = errors[next++];
      return -1;
    }
    return ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC);
  });
  ServingThread serving(listener, received);
  send_raw(path, encode_handoff("/home/u", {"/opt/tm", "tallowmere://after-errors"}));
  ASSERT_TRUE(received.wait_count(1));
  EXPECT_EQ(received.handoffs[0].arguments.back(), "tallowmere://after-errors");
  EXPECT_TRUE(listener->listening());
  EXPECT_TRUE(is_socket(path));
  std::lock_guard lock(mutex);
  EXPECT_EQ(next, std::size(errors));
}

// A listener that ends other than by stop() leaves no socket behind that
// would take later hand-offs: its file is gone, a connection is refused, and
// the next start serves instead of handing off to nobody.
TEST_F(SingleInstance, AListenerThatEndsOnItsOwnRemovesItsSocketAndTheNextStartServes) {
  struct Ending {
    const char* name;
    std::function<int(int listening_fd)> accept_call;
  };
  const Ending endings[] = {
      {"an exception while accepting", [](int) -> int { throw std::runtime_error("accept broke"); }},
      {"a socket shut down",
       [](int listening_fd) {
         ::shutdown(listening_fd, SHUT_RDWR);
         errno = EINVAL;
         return -1;
       }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    auto listener = Listener::open(path);
    ASSERT_NE(listener, nullptr);
    listener->set_accept_call(ending.accept_call);
    std::thread serving([&] { listener->serve([&](const Handoff& h) { received.record(h); }); });
    {
      Peer waking(path);  // a connection makes the listener accept
      EXPECT_GE(waking.fd, 0);
      EXPECT_TRUE(listener->wait_finished(std::chrono::seconds(10)));
    }
    serving.join();
    EXPECT_FALSE(listener->listening());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Peer(path).fd, -1);

    Instance next(path, {"/opt/tm", "tallowmere://next"}, received.callback());
    EXPECT_FALSE(next.exit_status.has_value()) << "handed off to a listener that had ended";
    EXPECT_TRUE(next.service->serving());
    next.service->on_run_event(*next.app, shell::RunEvent::Exit);
  }
  EXPECT_TRUE(received.handoffs.empty());
}

// The file is removed only while it is still this listener's socket:
// another start that took the path meanwhile keeps its own.
TEST_F(SingleInstance, AListenerThatEndsLeavesAnotherStartsSocketInPlace) {
  auto listener = Listener::open(path);
  ASSERT_NE(listener, nullptr);
  const std::string moved = path + ".moved";
  ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);  // still reachable, for the test only
  Instance other(path, {"/opt/tm"}, received.callback());
  ASSERT_TRUE(other.service->serving());

  listener->set_accept_call([](int) -> int { throw std::runtime_error("accept broke"); });
  std::thread serving([&] { listener->serve([](const Handoff&) {}); });
  {
    Peer waking(moved);
    EXPECT_GE(waking.fd, 0);
    EXPECT_TRUE(listener->wait_finished(std::chrono::seconds(10)));
  }
  serving.join();
  EXPECT_TRUE(is_socket(path));
  send_raw(path, encode_handoff("/home/u", {"/opt/tm", "tallowmere://to-the-other"}));
  ASSERT_TRUE(received.wait_count(1));
  EXPECT_EQ(received.handoffs[0].arguments.back(), "tallowmere://to-the-other");
  other.service->on_run_event(*other.app, shell::RunEvent::Exit);
  ::unlink(moved.c_str());
}

// ---- the start-up lock ------------------------------------------------------

TEST_F(SharedFolder, ALockFileThatIsNotTheUsersOwnIsNeverHeld) {
  const std::string lock_path = path + ".lock";
  { std::ofstream(lock_path) << ""; }
  ASSERT_EQ(::chown(lock_path.c_str(), kOtherUser, kOtherUser), 0);
  StartupLock other_users(lock_path, std::chrono::milliseconds(50));
  EXPECT_FALSE(other_users.held());

  const std::string fifo = path + ".fifo-lock";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  StartupLock not_a_file(fifo, std::chrono::milliseconds(50));  // must not hang in open
  EXPECT_FALSE(not_a_file.held());

  const std::string link = path + ".link-lock";
  std::filesystem::create_symlink(dir.path() / "elsewhere", link);
  StartupLock through_link(link, std::chrono::milliseconds(50));
  EXPECT_FALSE(through_link.held());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));

  StartupLock own(path + ".own-lock", std::chrono::milliseconds(50));
  EXPECT_TRUE(own.held());
}

// This user's lock file, held by a process of another user (it inherited the
// open file and runs under the other user's id) until the object goes away.
class LockHeldByAnotherUser {
 public:
  explicit LockHeldByAnotherUser(const std::string& lock_path) {
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    int held[2], release[2];
    if (fd < 0 || ::pipe(held) != 0 || ::pipe(release) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(held[0]);
      ::close(release[1]);
      if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(90);
      if (::flock(fd, LOCK_EX) != 0) ::_exit(91);
      if (::write(held[1], "h", 1) != 1) ::_exit(92);
      char byte;
      (void)::read(release[0], &byte, 1);  // returns when the test closes its end
      ::_exit(0);
    }
    ::close(fd);
    ::close(held[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    held_ = pid_ > 0 && ::read(held[0], &byte, 1) == 1;
    ::close(held[0]);
  }
  ~LockHeldByAnotherUser() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockHeldByAnotherUser(const LockHeldByAnotherUser&) = delete;
  LockHeldByAnotherUser& operator=(const LockHeldByAnotherUser&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// A start that cannot take the lock (another user holds it for longer than a
// start waits) must still look at the path again right before it replaces
// it. Here the stale socket comes alive while the start waits for the lock:
// the start opens the lock file only after its first check found nobody, and
// the socket's owner starts listening the moment it sees that open. The
// second look finds the listener: the start hands off, and the socket file,
// which it never checked as it is now, stays where it is.
TEST_F(SharedFolder, AStartWithoutTheLockLooksAtThePathAgainBeforeReplacingIt) {
  const std::string lock_path = path + ".lock";
  LockHeldByAnotherUser lock(lock_path);
  ASSERT_TRUE(lock.held()) << "the other user's process could not take the lock";
  ASSERT_FALSE(StartupLock(lock_path, std::chrono::milliseconds(50)).held());

  // The stale socket: bound, not yet listening, so a connection is refused.
  const int owner = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(owner, 0);
  const auto address = address_of(path);
  ASSERT_EQ(::bind(owner, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);

  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, lock_path.c_str(), IN_OPEN), 0);

  const Args args{"/opt/tm", "tallowmere://second"};
  auto start = std::async(std::launch::async, [&] { return std::make_unique<Instance>(path, args, nullptr, "/w"); });
  pollfd opened{watch, POLLIN, 0};
  const bool seen = ::poll(&opened, 1, 10000) == 1;
  // Listening now: the start is still waiting for the lock (two seconds).
  const bool listening = seen && ::listen(owner, 4) == 0;
  const auto instance = start.get();
  ::close(watch);
  ASSERT_TRUE(seen) << "the start never opened the lock file";
  ASSERT_TRUE(listening) << std::strerror(errno);

  EXPECT_EQ(instance->exit_status, 0) << "the start did not hand off to the listener it found on its second look";
  EXPECT_FALSE(instance->service->serving());
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "the listener's socket file was removed";
  EXPECT_EQ(after.st_ino, before.st_ino) << "the listener's socket file was replaced";
  const int connection = ::accept4(owner, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0) << "nothing reached the listener: " << std::strerror(errno);
  std::string message;
  char buffer[256];
  for (ssize_t got; (got = ::read(connection, buffer, sizeof buffer)) > 0;) message.append(buffer, got);
  ::close(connection);
  ::close(owner);
  EXPECT_EQ(message, encode_handoff("/w", args));
}

// Another user's file at the lock path is never this start's lock; the
// start still checks the path, replaces the stale socket it found and serves.
TEST_F(SharedFolder, ALockFileOfAnotherUserStillLetsTheStartReplaceAStaleSocketAndServe) {
  const std::string lock_path = path + ".lock";
  { std::ofstream(lock_path) << ""; }
  ASSERT_EQ(::chown(lock_path.c_str(), kOtherUser, kOtherUser), 0);
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto address = address_of(path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
  }
  Instance first(path, {"/opt/tm"}, received.callback());
  EXPECT_FALSE(first.exit_status.has_value());
  EXPECT_TRUE(first.service->serving());
  send_raw(path, encode_handoff("/w", {"/opt/tm", "to the new listener"}));
  ASSERT_TRUE(received.wait_count(1));
  EXPECT_EQ(received.handoffs[0].arguments.back(), "to the new listener");
  struct stat info {};
  ASSERT_EQ(::lstat(lock_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOtherUser) << "the other user's lock file stays as it was";
}

}  // namespace
}  // namespace tallowmere::single_instance
