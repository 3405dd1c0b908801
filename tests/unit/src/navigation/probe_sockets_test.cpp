// The probe on real sockets: a proxy on a loopback port that answers from a
// script, reached through the operating system's resolver and connect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "src/navigation/probe.h"

namespace tallowmere::navigation {
namespace {

// One exchange of the script: wait for `expect` bytes from the client, then
// send `reply`.
struct Step {
  std::size_t expect;
  std::string reply;
};

// A listening socket on a free port of 127.0.0.1; its address is filled in.
int listen_on_loopback(sockaddr_in& address) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::listen(listener, 4), 0);
  EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  return listener;
}

// Accepts one connection on 127.0.0.1 and plays the script on it, then closes.
class ScriptedProxy {
 public:
  explicit ScriptedProxy(std::vector<Step> script) {
    sockaddr_in address;
    listener_ = listen_on_loopback(address);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script = std::move(script)] { play(script); });
  }
  ~ScriptedProxy() {
    finish();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Waits for the script to end (the client closed, or a bounded wait ran
  // out) and gives what the client sent.
  const std::string& finish() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  static bool wait(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1;
  }
  void play(const std::vector<Step>& script) {
    if (!wait(listener_)) return;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    for (const auto& step : script) {
      const std::size_t want = received_.size() + step.expect;
      while (received_.size() < want && wait(client)) {
        char buffer[512];
        ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(got));
      }
      if (!step.reply.empty()) (void)::send(client, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
    }
    // Everything the client sent has been read: closing sends a plain end
    // of stream after the reply.
    ::close(client);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

const std::string kConnect = "CONNECT tallowmere.test:443 HTTP/1.1\r\nHost: tallowmere.test:443\r\n\r\n";
const std::string kSocks5Greeting("\x05\x01\x00", 3);
const std::string kSocks5Request = std::string("\x05\x01\x00\x03\x0f", 5) + "tallowmere.test\x01\xbb";

TEST(ProbeSockets, AsksALoopbackProxyAndReadsItsAnswer) {
  struct Case {
    const char* name;
    const char* scheme;
    std::vector<Step> script;
    bool reachable;
    std::string received;
  };
  const Case cases[] = {
      {"http 200", "http", {{kConnect.size(), "HTTP/1.1 200 Connection established\r\n\r\n"}}, true, kConnect},
      {"http 403", "http", {{kConnect.size(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}}, false, kConnect},
      {"http closes without a word", "http", {{kConnect.size(), ""}}, false, kConnect},
      {"socks5 grants",
       "socks5",
       {{3, std::string("\x05\x00", 2)},
        {kSocks5Request.size(), std::string("\x05\x00\x00\x01\x7f\0\0\x01\x01\xbb", 10)}},
       true,
       kSocks5Greeting + kSocks5Request},
  };
  for (const auto& c : cases) {
    ScriptedProxy proxy(c.script);
    const std::string uri = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(proxy.port());
    ProbeNetwork network = system_probe_network([uri](const std::string&) { return std::vector<std::string>{uri}; });
    EXPECT_EQ(probe_reachable(network, "tallowmere.test", 443), c.reachable) << c.name;
    EXPECT_EQ(proxy.finish(), c.received) << c.name;
  }
}

TEST(ProbeSockets, AWaitEndsWhenTheApplicationShutsDown) {
  // A listener that never accepts: the connection completes in its backlog
  // and then nothing is ever said, like a proxy that keeps the probe waiting.
  sockaddr_in bound;
  const int listener = listen_on_loopback(bound);
  ProbeAddress address;
  address.family = AF_INET;
  address.socktype = SOCK_STREAM;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&bound);
  address.sockaddr.assign(bytes, bytes + sizeof bound);

  shell::TaskRuntime tasks;
  ProbeNetwork network = system_probe_network({}, tasks.stop_descriptor());
  auto stream = network.connect(address, std::chrono::seconds(10));
  ASSERT_NE(stream, nullptr);
  tasks.shutdown();
  // Far beyond any test's run: only the shutdown can end the wait before it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  EXPECT_EQ(stream->receive(deadline), "");
  EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "the wait ended with the shutdown, not at its deadline";
  ::close(listener);
}

}  // namespace
}  // namespace tallowmere::navigation
