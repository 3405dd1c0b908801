// The probe's decision when the system's proxy resolver names a proxy: a
// scripted resolver answer and scripted peers behind a fake connector.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "src/navigation/probe.h"
#include "src/navigation/probe_handshake.h"

namespace tallowmere::navigation {
namespace {

using std::chrono::milliseconds;

const std::string kConnect = "CONNECT tallowmere.test:443 HTTP/1.1\r\nHost: tallowmere.test:443\r\n\r\n";
const std::string kSocks5Greeting("\x05\x01\x00", 3);
const std::string kSocks5Request = std::string("\x05\x01\x00\x03\x0f", 5) + "tallowmere.test\x01\xbb";
const std::string kSocks5Granted("\x05\x00\x00\x01\x7f\x00\x00\x01\x01\xbb", 10);
const std::string kSocks4aRequest = std::string("\x04\x01\x01\xbb\x00\x00\x00\x01\x00", 9) + "tallowmere.test" + '\0';

// What answers at one address: whether it accepts the connection, and the
// pieces it sends, one per receive.
struct Peer {
  bool accepts = true;
  std::vector<std::string> says;
};

struct World {
  std::vector<std::string> answer;            // the proxy resolver's answer
  std::map<std::string, int> address_counts;  // "host:port" -> how many addresses it resolves to (1)
  std::map<std::string, Peer> peers;          // by address text

  std::vector<std::string> asked;     // addresses the proxy resolver was asked about
  std::vector<std::string> attempts;  // addresses connected to, in order
  std::map<std::string, std::string> sent;
  std::vector<milliseconds> connect_limits;
  std::vector<milliseconds> answer_limits;  // time left at each receive

  struct Stream final : ProbeStream {
    World* world;
    std::string text;
    std::deque<std::string> says;
    bool send(std::string_view data, ProbeDeadline) override {
      world->sent[text] += data;
      return true;
    }
    std::string receive(ProbeDeadline deadline) override {
      world->answer_limits.push_back(
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (says.empty()) return {};  // closed, or nothing within the limit
      std::string piece = says.front();
      says.pop_front();
      return piece;
    }
  };

  ProbeNetwork network() {
    return {[this](const std::string& address) {
              asked.push_back(address);
              return answer;
            },
            [this](const std::string& host, std::uint16_t port) {
              const std::string name = host + ":" + std::to_string(port);
              const int count = address_counts.count(name) ? address_counts[name] : 1;
              std::vector<ProbeAddress> addresses;
              for (int i = 1; i <= count; ++i) {
                ProbeAddress a;
                a.text = i == 1 ? name : name + "#" + std::to_string(i);
                addresses.push_back(a);
              }
              return addresses;
            },
            [this](const ProbeAddress& a, milliseconds limit) -> std::unique_ptr<ProbeStream> {
              attempts.push_back(a.text);
              connect_limits.push_back(limit);
              auto found = peers.find(a.text);
              if (found == peers.end() || !found->second.accepts) return nullptr;
              auto stream = std::make_unique<Stream>();
              stream->world = this;
              stream->text = a.text;
              stream->says.assign(found->second.says.begin(), found->second.says.end());
              return stream;
            }};
  }
};

struct Row {
  const char* name;
  std::vector<std::string> answer;
  std::map<std::string, int> address_counts;
  std::map<std::string, Peer> peers;
  bool reachable;
  std::vector<std::string> attempts;
  std::map<std::string, std::string> sent;
};

const Peer kOrigin{true, {}};  // the hosted domain, reachable directly

TEST(ProbeThroughProxy, DecidesFromTheResolversAnswerAndThePeersReplies) {
  const Row rows[] = {
      // An empty answer is a failed lookup: no way out, never direct.
      {"no answer at all (failed lookup): not direct", {}, {}, {{"tallowmere.test:443", kOrigin}}, false, {}, {}},
      {"direct", {"direct://"}, {}, {{"tallowmere.test:443", kOrigin}}, true, {"tallowmere.test:443"}, {}},
      {"direct, nothing listening", {"direct://"}, {}, {}, false, {"tallowmere.test:443"}, {}},
      {"http proxy answers 200",
       {"http://proxy.test:3128"},
       {},
       {{"proxy.test:3128", {true, {"HTTP/1.1 200 Connection established\r\n\r\n"}}}},
       true,
       {"proxy.test:3128"},
       {{"proxy.test:3128", kConnect}}},
      {"http proxy answers 200 in pieces",
       {"http://proxy.test:3128"},
       {},
       {{"proxy.test:3128", {true, {"HTTP/1.0 2", "00 OK\r", "\n\r\n"}}}},
       true,
       {"proxy.test:3128"},
       {{"proxy.test:3128", kConnect}}},
      {"http proxy answers 403, the direct way is never taken",
       {"http://proxy.test:3128"},
       {},
       {{"proxy.test:3128", {true, {"HTTP/1.1 403 Forbidden\r\n\r\n"}}}, {"tallowmere.test:443", kOrigin}},
       false,
       {"proxy.test:3128"},
       {{"proxy.test:3128", kConnect}}},
      {"http proxy answers nothing",
       {"http://proxy.test:3128"},
       {},
       {{"proxy.test:3128", {true, {}}}},
       false,
       {"proxy.test:3128"},
       {{"proxy.test:3128", kConnect}}},
      {"http proxy answers 407 (wants credentials)",
       {"http://proxy.test:3128"},
       {},
       {{"proxy.test:3128", {true, {"HTTP/1.1 407 Proxy Authentication Required\r\n"}}}},
       false,
       {"proxy.test:3128"},
       {{"proxy.test:3128", kConnect}}},
      {"http proxy speaks no HTTP",
       {"http://proxy.test:3128"},
       {},
       {{"proxy.test:3128", {true, {"SSH-2.0-OpenSSH_9.2\r\n"}}}},
       false,
       {"proxy.test:3128"},
       {{"proxy.test:3128", kConnect}}},
      {"http proxy refuses the connection",
       {"http://proxy.test:3128"},
       {},
       {{"proxy.test:3128", {false, {}}}, {"tallowmere.test:443", kOrigin}},
       false,
       {"proxy.test:3128"},
       {}},
      {"at most three proxy addresses, in order",
       {"http://proxy.test:3128"},
       {{"proxy.test:3128", 4}},
       {{"proxy.test:3128#2", {true, {"HTTP/1.1 502 Bad Gateway\r\n"}}},
        {"proxy.test:3128#4", {true, {"HTTP/1.1 200 OK\r\n"}}}},
       false,
       {"proxy.test:3128", "proxy.test:3128#2", "proxy.test:3128#3"},
       {{"proxy.test:3128#2", kConnect}}},
      {"the third proxy address grants",
       {"http://proxy.test:3128"},
       {{"proxy.test:3128", 3}},
       {{"proxy.test:3128#3", {true, {"HTTP/1.1 200 OK\r\n"}}}},
       true,
       {"proxy.test:3128", "proxy.test:3128#2", "proxy.test:3128#3"},
       {{"proxy.test:3128#3", kConnect}}},
      {"a refused proxy falls back to the next entry",
       {"http://proxy.test:3128", "direct://"},
       {},
       {{"proxy.test:3128", {true, {"HTTP/1.1 403 Forbidden\r\n"}}}, {"tallowmere.test:443", kOrigin}},
       true,
       {"proxy.test:3128", "tallowmere.test:443"},
       {{"proxy.test:3128", kConnect}}},
      {"socks5 proxy grants",
       {"socks5://socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x05\x00", 2), kSocks5Granted}}}},
       true,
       {"socks.test:1080"},
       {{"socks.test:1080", kSocks5Greeting + kSocks5Request}}},
      {"socks (any version) is asked as socks5",
       {"socks://socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x05\x00", 2), std::string("\x05", 1), kSocks5Granted.substr(1)}}}},
       true,
       {"socks.test:1080"},
       {{"socks.test:1080", kSocks5Greeting + kSocks5Request}}},
      {"socks5 proxy cannot reach the host",
       {"socks5://socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x05\x00", 2), std::string("\x05\x04\x00\x01\0\0\0\0\0\0", 10)}}}},
       false,
       {"socks.test:1080"},
       {{"socks.test:1080", kSocks5Greeting + kSocks5Request}}},
      {"socks5 proxy wants a password",
       {"socks5://socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x05\x02", 2)}}}},
       false,
       {"socks.test:1080"},
       {{"socks.test:1080", kSocks5Greeting}}},
      {"http proxy with credentials",
       {"http://user:secret@proxy.test:3128"},
       {},
       {{"proxy.test:3128", {true, {"HTTP/1.1 200 OK\r\n"}}}},
       true,
       {"proxy.test:3128"},
       {{"proxy.test:3128",
         "CONNECT tallowmere.test:443 HTTP/1.1\r\nHost: tallowmere.test:443\r\n"
         "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n"}}},
      {"socks5 proxy takes the credentials",
       {"socks5://user:secret@socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x05\x02", 2), std::string("\x01\x00", 2), kSocks5Granted}}}},
       true,
       {"socks.test:1080"},
       {{"socks.test:1080",
         std::string("\x05\x02\x00\x02", 4) + std::string("\x01\x04user\x06secret", 13) + kSocks5Request}}},
      {"socks5 proxy rejects the credentials",
       {"socks5://user:secret@socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x05\x02", 2), std::string("\x01\x01", 2)}}}},
       false,
       {"socks.test:1080"},
       {{"socks.test:1080", std::string("\x05\x02\x00\x02", 4) + std::string("\x01\x04user\x06secret", 13)}}},
      {"socks5 proxy needs no credentials though it was offered them",
       {"socks5://user:secret@socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x05\x00", 2), kSocks5Granted}}}},
       true,
       {"socks.test:1080"},
       {{"socks.test:1080", std::string("\x05\x02\x00\x02", 4) + kSocks5Request}}},
      {"socks5 proxy answers nothing",
       {"socks5://socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {}}}},
       false,
       {"socks.test:1080"},
       {{"socks.test:1080", kSocks5Greeting}}},
      {"socks4a proxy grants",
       {"socks4a://socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8)}}}},
       true,
       {"socks.test:1080"},
       {{"socks.test:1080", kSocks4aRequest}}},
      {"socks4a proxy refuses",
       {"socks4a://socks.test:1080"},
       {},
       {{"socks.test:1080", {true, {std::string("\x00\x5b\x00\x00\x00\x00\x00\x00", 8)}}}},
       false,
       {"socks.test:1080"},
       {{"socks.test:1080", kSocks4aRequest}}},
      {"a proxy behind TLS: the connection counts",
       {"https://proxy.test:3129"},
       {},
       {{"proxy.test:3129", {true, {}}}},
       true,
       {"proxy.test:3129"},
       {}},
      {"entries of unknown schemes are skipped",
       {"ftp://proxy.test:21", "http://proxy.test:3128"},
       {},
       {{"proxy.test:3128", {true, {"HTTP/1.1 200 OK\r\n"}}}},
       true,
       {"proxy.test:3128"},
       {{"proxy.test:3128", kConnect}}},
      {"only proxies that cannot be used: not direct",
       {"ftp://proxy.test:21"},
       {},
       {{"tallowmere.test:443", kOrigin}},
       false,
       {},
       {}},
  };
  for (const auto& row : rows) {
    World world;
    world.answer = row.answer;
    world.address_counts = row.address_counts;
    world.peers = row.peers;
    EXPECT_EQ(probe_reachable(world.network(), "tallowmere.test", 443), row.reachable) << row.name;
    EXPECT_EQ(world.asked, std::vector<std::string>{"https://tallowmere.test/"}) << row.name;
    EXPECT_EQ(world.attempts, row.attempts) << row.name;
    EXPECT_EQ(world.sent, row.sent) << row.name;
    for (auto limit : world.connect_limits) EXPECT_EQ(limit, milliseconds(5000)) << row.name;
    // Every wait for the proxy's answer ends within the 5 s after the connection.
    for (auto left : world.answer_limits) {
      EXPECT_GT(left, milliseconds(4000)) << row.name;
      EXPECT_LE(left, milliseconds(5000)) << row.name;
    }
  }
}

TEST(ProbeThroughProxy, WithoutAResolverTheProbeGoesDirect) {
  World world;
  world.peers = {{"tallowmere.test:443", kOrigin}};
  ProbeNetwork network = world.network();
  network.proxies = nullptr;
  EXPECT_TRUE(probe_reachable(network, "tallowmere.test", 443));
  EXPECT_EQ(world.attempts, std::vector<std::string>{"tallowmere.test:443"});
}

TEST(HttpConnectAnswer, OnlyA2xxStatusLineIsConsent) {
  struct Case {
    const char* received;
    ProxyAnswer answer;
  };
  const Case cases[] = {
      {"", ProxyAnswer::Incomplete},
      {"HTTP/1.1 200 Connection established", ProxyAnswer::Incomplete},
      {"HTTP/1.1 200 Connection established\r\n", ProxyAnswer::Accepted},
      {"HTTP/1.0 204\r\n", ProxyAnswer::Accepted},
      {"HTTP/1.1 299 Odd\n", ProxyAnswer::Accepted},
      {"HTTP/1.1 301 Moved\r\n", ProxyAnswer::Refused},
      {"HTTP/1.1 403 Forbidden\r\n", ProxyAnswer::Refused},
      {"HTTP/1.1 2000 Nonsense\r\n", ProxyAnswer::Refused},
      {"HTTP/1.1 2x0 Nonsense\r\n", ProxyAnswer::Refused},
      {"HTTP/1.1\r\n", ProxyAnswer::Refused},
      {"200 OK\r\n", ProxyAnswer::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(read_http_connect_answer(c.received), c.answer) << c.received;
  EXPECT_EQ(read_http_connect_answer(std::string(9000, 'x')), ProxyAnswer::Refused) << "an endless line";
}

}  // namespace
}  // namespace tallowmere::navigation
