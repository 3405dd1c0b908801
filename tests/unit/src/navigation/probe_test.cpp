#include "src/navigation/probe.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "lib/thread_name.h"
#include "lib/url.h"
#include "src/navigation/offline_page.h"
#include "tests/support/fake_app.h"

namespace tallowmere::navigation {
namespace {

using std::chrono::milliseconds;

ProbeAddress address(const std::string& text) {
  ProbeAddress a;
  a.text = text;
  return a;
}

// A connection on which nothing is ever said.
struct SilentStream final : ProbeStream {
  bool send(std::string_view, ProbeDeadline) override { return true; }
  std::string receive(ProbeDeadline) override { return {}; }
};

// A resolver and connector from a script: which addresses resolve, which of
// them accept; records every attempt.
struct ScriptedNetwork {
  std::vector<ProbeAddress> resolved;
  std::set<std::string> accepting;
  std::vector<std::string> attempts;
  std::vector<milliseconds> limits;
  std::string resolved_host;
  std::uint16_t resolved_port = 0;
  std::string resolving_thread;  // the name of the thread that asked

  ProbeNetwork network() {
    return {{},
            [this](const std::string& host, std::uint16_t port) {
              resolved_host = host;
              resolved_port = port;
              char name[64] = {};
              pthread_getname_np(pthread_self(), name, sizeof name);
              resolving_thread = name;
              return resolved;
            },
            [this](const ProbeAddress& a, milliseconds limit) -> std::unique_ptr<ProbeStream> {
              attempts.push_back(a.text);
              limits.push_back(limit);
              if (accepting.count(a.text) == 0) return nullptr;
              return std::make_unique<SilentStream>();
            }};
  }
};

TEST(ProbeReachable, TriesAtMostTheFirstThreeAddressesInOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> resolved;
    std::set<std::string> accepting;
    bool reachable;
    std::vector<std::string> attempts;
  };
  const Row rows[] = {
      {"resolution fails: no attempt", {}, {}, false, {}},
      {"first connects", {"a", "b"}, {"a"}, true, {"a"}},
      {"first times out, second connects", {"a", "b", "c"}, {"b"}, true, {"a", "b"}},
      {"third connects", {"a", "b", "c"}, {"c"}, true, {"a", "b", "c"}},
      {"fourth is never tried", {"a", "b", "c", "d"}, {"d"}, false, {"a", "b", "c"}},
      {"none of one", {"a"}, {}, false, {"a"}},
  };
  for (const auto& row : rows) {
    ScriptedNetwork net;
    for (const auto& text : row.resolved) net.resolved.push_back(address(text));
    net.accepting = row.accepting;
    EXPECT_EQ(probe_reachable(net.network(), "tallowmere.test", 443), row.reachable) << row.name;
    EXPECT_EQ(net.attempts, row.attempts) << row.name;
    for (auto limit : net.limits) EXPECT_EQ(limit, milliseconds(5000)) << row.name;
  }
}

// A probe whose network waits for the test: resolution blocks until released.
struct GatedProbe {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int resolutions = 0;
  int unreachable_reports = 0;
  bool reachable = false;
  shell::TaskRuntime tasks;
  std::shared_ptr<ConnectivityProbe> probe;

  GatedProbe() {
    ProbeNetwork net{{},
                     [this](const std::string&, std::uint16_t) {
                       std::unique_lock lock(mutex);
                       ++resolutions;
                       changed.notify_all();
                       changed.wait(lock, [this] { return released; });
                       return std::vector<ProbeAddress>{address("a")};
                     },
                     [this](const ProbeAddress&, milliseconds) -> std::unique_ptr<ProbeStream> {
                       if (!reachable) return nullptr;
                       return std::make_unique<SilentStream>();
                     }};
    probe = std::make_shared<ConnectivityProbe>(tasks, std::move(net), [this] {
      std::lock_guard lock(mutex);
      ++unreachable_reports;
      changed.notify_all();
    });
  }

  template <class P>
  bool wait_for(P predicate) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), predicate);
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  void hold() {
    std::lock_guard lock(mutex);
    released = false;
  }
};

TEST(ConnectivityProbe, NoSecondProbeWhileOneRunsAndANewOneAfterwards) {
  GatedProbe gated;
  EXPECT_TRUE(gated.probe->request_start());
  ASSERT_TRUE(gated.wait_for([&] { return gated.resolutions == 1; }));
  EXPECT_FALSE(gated.probe->request_start());
  EXPECT_FALSE(gated.probe->request_start());
  EXPECT_TRUE(gated.probe->running());

  gated.release();
  ASSERT_TRUE(gated.wait_for([&] { return gated.unreachable_reports == 1; }));
  EXPECT_FALSE(gated.probe->running()) << "the flag is cleared before the result is acted on";

  gated.hold();
  EXPECT_TRUE(gated.probe->request_start());
  ASSERT_TRUE(gated.wait_for([&] { return gated.resolutions == 2; }));
  gated.release();
  ASSERT_TRUE(gated.wait_for([&] { return gated.unreachable_reports == 2; }));
}

TEST(ConnectivityProbe, ProbesTheHostedDomainOnPort443) {
  ScriptedNetwork net;
  std::promise<void> done;
  shell::TaskRuntime tasks;
  auto probe = std::make_shared<ConnectivityProbe>(tasks, net.network(), [&] { done.set_value(); });
  ASSERT_TRUE(probe->request_start());
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(net.resolved_host, "tallowmere.test");
  EXPECT_EQ(net.resolved_port, 443);
  EXPECT_EQ(net.resolving_thread, std::string(kProbeThreadName)) << "the probe runs on a thread of its own name";
}

TEST(OfflinePage, ShownInTheMainWindowAsADataAddress) {
  testing::FakeApp fake;
  auto main = fake.open_window("main", {});
  auto other = fake.open_window("other", {});
  show_offline_page(*fake.app);
  ASSERT_EQ(main->calls().size(), 1u);
  EXPECT_EQ(main->calls()[0], "navigate " + offline_page_address());
  EXPECT_TRUE(other->calls().empty());

  fake.backend->remove_window("main");
  show_offline_page(*fake.app);  // no main window: nothing, no failure
  EXPECT_TRUE(other->calls().empty());
}

TEST(OfflinePage, AddressDecodesToTheDocumentWithEveryOtherByteEncoded) {
  const std::string address = offline_page_address();
  const std::string prefix = "data:text/html;charset=utf-8,";
  ASSERT_EQ(address.rfind(prefix, 0), 0u);
  const std::string body = address.substr(prefix.size());
  for (char c : body) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '%') << "unencoded byte " << c;
  }
  EXPECT_NE(body.find("%E2%80%A6"), std::string::npos) << "the ellipsis of \"Trying…\" is encoded byte by byte";
  EXPECT_EQ(body.find("%e2"), std::string::npos) << "upper-case hexadecimal digits";
  EXPECT_EQ(url::percent_decode(body), OFFLINE_HTML);
  // The engine is handed the address exactly as composed.
  auto parsed = url::Url::parse(address);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->href(), address);
}

// The parts of the document, in the order they must appear.
TEST(OfflinePage, DocumentHoldsItsPartsInOrder) {
  const std::vector<std::string> parts = {
      "<!doctype html>",
      "<meta charset=\"utf-8\">",
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
      "<title>Tallowmere is offline</title>",
      "<style>",
      "body {",
      "margin: 0;",
      "height: 100vh;",
      "display: grid;",
      "place-items: center;",
      "background: #faf8f5;",
      "font: 15px/1.5 -apple-system, 'Segoe UI', system-ui, sans-serif;",
      "color: #1c1917;",
      ".box {",
      "text-align: center;",
      "max-width: 22rem;",
      "padding: 0 1.5rem;",
      "h1 {",
      "font-size: 1.25rem;",
      "margin: 0 0 0.5rem;",
      "p {",
      "margin: 0 0 1.25rem;",
      "color: #57534e;",
      "button {",
      "font: inherit;",
      "padding: 0.55rem 1.1rem;",
      "border: 1px solid #1c1917;",
      "background: #1c1917;",
      "color: #fff;",
      "border-radius: 0.375rem;",
      "cursor: pointer;",
      "button[disabled] {",
      "opacity: 0.6;",
      "cursor: default;",
      "</style>",
      "<div class=\"box\">",
      "<h1>No connection</h1>",
      "<p>Tallowmere needs the internet to load your workspace. Check your connection and try again.</p>",
      "<button id=\"retry\" type=\"button\">Try again</button>",
      "</div>",
      "<script>",
      "// No network calls here: this page exists because there is no network.\n",
      "// Reloading the origin re-runs the shell's own reachability probe.\n",
      "retry.disabled = true;",
      "retry.textContent = \"Trying…\";",
      "retry.disabled = false;",
      "retry.textContent = \"Try again\";",
      "}, 8000);",
      "location.replace(\"https://tallowmere.test/\");",
      "</script>",
  };
  std::size_t at = 0;
  for (const auto& part : parts) {
    auto found = OFFLINE_HTML.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part;
    at = found + part.size();
  }
  // Nothing is loaded from anywhere: no sources, links, imports or requests.
  for (const char* fetches : {"src=", "href=", "url(", "@import", "fetch(", "XMLHttpRequest"}) {
    EXPECT_EQ(OFFLINE_HTML.find(fetches), std::string::npos) << fetches;
  }
}

}  // namespace
}  // namespace tallowmere::navigation
