/*
 * Plays several launches of the program inside one test process, talking over a Unix socket in a
 * temporary folder. The first Instance to take the path serves it; a later one sends its arguments
 * and working folder there and asks to exit with status 0. What the server is handed lands in
 * Received, and tests wait on that before reading, since delivery is not in step with the sender.
 * Raw sockets stand in for peers that send nonsense, stay silent or never finish, and one test
 * drives Listener directly to stop it in the middle of a read.
 */
#include "services/single_instance/single_instance_service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>
#include <mutex>

#include "services/single_instance/handoff_message.h"
#include "services/single_instance/listener.h"
#include "shell/fake/fake_backend.h"

namespace tallowmere::single_instance {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;

// Gives each test a folder of its own, so tests running side by side never meet on one socket
// path. Whatever is left in it, socket included, goes with the destructor.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tm-si-XXXXXX").string();
    // mkdtemp writes the final name over the X's, which is why the pattern is a modifiable string.
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

bool is_socket(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so only a socket at the path itself counts; a missing file gives
  // false.
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// What the serving side's callback received, for waiting on from the test.
struct Received {
  // Guards handoffs, which a serving thread may fill while the test waits.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Handoff> handoffs;

  void record(const Handoff& handoff) {
    std::lock_guard lock(mutex);
    handoffs.push_back(handoff);
    arrived.notify_all();
  }
  // The callback keeps a pointer to this object, so it has to outlive each Instance or listener
  // that uses it.
  SecondLaunchCallback callback() {
    return [this](shell::App&, const Args& args, const std::string& cwd) { record({args, cwd}); };
  }
  bool wait_count(std::size_t count) {
    std::unique_lock lock(mutex);
    // The count is checked under the lock before sleeping, so a hand-off that came before the wait
    // is not missed. After ten seconds without enough of them the result is false, which keeps a
    // lost hand-off from hanging the test.
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return handoffs.size() >= count; });
  }
};

// One process's start: the app with only this service on a fake backend.
struct Instance {
  // Stays empty unless the service asked to exit, which tells a launch that handed off from one
  // that carried on.
  std::optional<int> exit_status;
  // Set by the factory given to build(), so it shows whether the start got as far as asking for a
  // backend.
  bool backend_started = false;
  std::unique_ptr<shell::App> app;
  SingleInstanceService* service = nullptr;

  // The exit and backend lambdas hold on to this, so an Instance must not move once built; the
  // test with many starts keeps them behind unique_ptr for that.
  Instance(const std::string& path, Args args, SecondLaunchCallback callback, std::string cwd = "/home/u") {
    SingleInstanceOptions options;
    options.socket_path = path;
    options.arguments = std::move(args);
    options.on_second_launch = std::move(callback);
    // Only notes the status. The test process lives on, so a launch that handed off still ends up
    // with an app and a service to question.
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
    // A plain pointer into the app, which owns the service; it is valid as long as app is.
    service = app->service<SingleInstanceService>();
  }
};

// Sends raw bytes to the socket as a second process would, then closes.
void send_raw(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed, so the copied path is already terminated. The path must be shorter
  // than sun_path.
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  // With MSG_NOSIGNAL a peer that has gone away gives an error here instead of a SIGPIPE that ends
  // the whole test run.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The count includes the descriptor used to read the directory. That one is there each time, so it
// cancels out when two counts are compared.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Bounded wait until this process holds at least `count` descriptors.
bool wait_for_open_descriptors(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (open_descriptors() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct SingleInstance : ::testing::Test {
  TempDir dir;
  // Built from dir, so dir has to be declared first.
  std::string path = (dir.path / "test_tallowmere_desktop_si.sock").string();
  Received received;
};

TEST_F(SingleInstance, FirstServesSecondHandsOverAndExitsBeforeTheBackendStarts) {
  Instance first(path, {"/opt/tm"}, received.callback());
  EXPECT_TRUE(first.service->serving());
  EXPECT_TRUE(is_socket(path));
  EXPECT_FALSE(first.exit_status.has_value());

  // No callback is needed, since this launch never serves. The link's query and fragment and the
  // space in the folder must arrive unchanged.
  Instance second(path, {"/opt/tm", "tallowmere://settings/profile?tab=2#top"}, nullptr, "/work dir");
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_FALSE(second.service->serving());

  ASSERT_TRUE(received.wait_count(1));
  EXPECT_EQ(received.handoffs[0],
            (Handoff{{"/opt/tm", "tallowmere://settings/profile?tab=2#top"}, "/work dir"}));
  EXPECT_TRUE(first.backend_started);
}

TEST_F(SingleInstance, ConnectionsAreServedOneAfterAnother) {
  Instance first(path, {"/opt/tm"}, received.callback());
  for (int i = 0; i < 3; ++i) {
    Instance later(path, {"/opt/tm", std::to_string(i)}, nullptr);
    EXPECT_EQ(later.exit_status, 0);
  }
  ASSERT_TRUE(received.wait_count(3));
  // Each launch is complete before the next begins, so the hand-offs must arrive in the order 0,
  // 1, 2.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(received.handoffs[i].arguments.back(), std::to_string(i));
}

TEST_F(SingleInstance, StaleSocketOfACrashedInstanceIsReplaced) {
  {
    // A socket file with nobody listening: what a killed instance leaves.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // bind creates the file and closing the descriptor does not remove it. Without a listen call,
    // connecting to it is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(is_socket(path));
  Instance first(path, {"/opt/tm"}, received.callback());
  EXPECT_FALSE(first.exit_status.has_value());
  EXPECT_TRUE(first.service->serving());
  // Shows that the new socket takes messages, not merely that a file is there.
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
  // 200 characters do not fit a socket address, which holds 108 bytes on Linux. The program must
  // then start normally, without serving and without exiting.
  const std::string long_path = (dir.path / std::string(200, 'x')).string();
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
  const std::string missing = (dir.path / "missing" / "si.sock").string();
  Instance first(missing, {"/opt/tm"}, received.callback());
  EXPECT_FALSE(first.exit_status.has_value());
  EXPECT_FALSE(first.service->serving());
}

TEST_F(SingleInstance, MalformedMessagesAreDroppedAndServingGoesOn) {
  Instance first(path, {"/opt/tm"}, received.callback());
  // The s suffix keeps the zero bytes inside the text; as a plain C string it would end after
  // "/w". The last argument is the byte 0xff, which is not valid UTF-8, and the whole message is
  // dropped for it.
  send_raw(path, "/w\0\0/opt/tm\0\xff"s);
  send_raw(path, "/opt/tm"s);  // no separator: one empty argument
  send_raw(path, encode_handoff("/w", {"/opt/tm", "last"}));
  // Three messages are sent and two expected. As they are served in order, finding the second one
  // at index 0 shows that the first was dropped and is not just late.
  ASSERT_TRUE(received.wait_count(2));
  EXPECT_EQ(received.handoffs[0], (Handoff{{""}, ""}));
  EXPECT_EQ(received.handoffs[1], (Handoff{{"/opt/tm", "last"}, "/w"}));
}

TEST_F(SingleInstance, ExitRemovesTheSocketFile) {
  Instance first(path, {"/opt/tm"}, received.callback());
  ASSERT_TRUE(is_socket(path));
  // Runs the app's exit work without ending the process, so the file can be checked afterwards.
  first.app->run_exit_cleanup();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SingleInstance, StoppingWakesAListenerThatIsReadingFromAPeerThatNeverCloses) {
  auto listener = Listener::open(path);
  ASSERT_TRUE(listener);
  // Taken after the listener has opened its socket and before the peer exists. The wait for two
  // more then covers the peer's own descriptor and the one the listener accepts.
  const std::size_t descriptors = open_descriptors();
  // serve() blocks until the listener is stopped, hence the thread.
  std::thread serving([&] { listener->serve([&](const Handoff& h) { received.record(h); }); });
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Enough for a folder and the separator, but the connection stays open, so the listener goes on
  // waiting for the rest.
  ASSERT_EQ(::send(fd, "/w\0\0", 4, MSG_NOSIGNAL), 4);
  // The listener runs in this process: its accepted connection shows up as
  // one more open descriptor. Stop only once it is reading.
  ASSERT_TRUE(wait_for_open_descriptors(descriptors + 2)) << "the connection was never accepted";
  listener->stop();
  // Kept for later, because the peer must be closed and the thread joined whether or not the
  // listener finished in time.
  const bool finished = listener->wait_finished(std::chrono::seconds(10));
  ::close(fd);  // ends the read in any case, so that the thread can be joined
  serving.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(received.handoffs.empty()) << "an unfinished message is never delivered";
}

TEST_F(SingleInstance, APeerThatConnectsAndStaysSilentDoesNotStopLaterHandoffs) {
  Instance first(path, {"/opt/tm"}, received.callback());
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Connected first and sending nothing, so a listener that waited for this peer without limit
  // would never get to the next one.
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  send_raw(path, encode_handoff("/w", {"/opt/tm", "after"}));
  // Checked only after the silent socket is closed, since a failed ASSERT leaves the test at once.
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
    // Declared before the instances, so it is destroyed after them and their callbacks never
    // outlive it.
    Received round_received;
    std::vector<std::unique_ptr<Instance>> instances(kStarts);
    // Holds each thread until all four have arrived, so that the starts fall as close together as
    // possible.
    std::latch ready(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.emplace_back([&, i] {
        ready.arrive_and_wait();
        // Each thread writes only its own slot of a vector that already has its full size, so no
        // lock is needed; the joins below make the slots ready to read.
        instances[i] = std::make_unique<Instance>(path, Args{"/opt/tm", std::to_string(i)}, round_received.callback());
      });
    }
    for (auto& start : starts) start.join();

    int serving = 0;
    for (const auto& instance : instances) {
      if (instance->service->serving()) {
        ++serving;
      } else {
        // A start that does not serve must have exited with 0, which rules out one that gave up
        // and ran alone.
        EXPECT_EQ(instance->exit_status, 0) << "round " << round << ": a start neither served nor handed off";
      }
    }
    ASSERT_EQ(serving, 1) << "round " << round;
    // The three starts that did not serve must each have been heard by the one that did.
    ASSERT_TRUE(round_received.wait_count(kStarts - 1)) << "round " << round << ": a hand-off was lost";
    ASSERT_TRUE(is_socket(path));
    // The server's exit removes the file; the next round starts from nothing.
    for (auto& instance : instances) {
      if (instance->service->serving()) instance->service->on_run_event(*instance->app, shell::RunEvent::Exit);
    }
  }
}

}  // namespace
}  // namespace tallowmere::single_instance
