// A load the shell asks for around the failure of the load before it is
// never replaced by the engine's error page for that failure, at whichever
// moment of the failure's report and its error page's load it is asked for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "backend_fixture.h"

namespace tallowmere::shell::gtk::testing {
namespace {

// An http address on the loopback where connections are refused: a port
// held by a socket that does not listen.
class RefusedAddress {
 public:
  RefusedAddress() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  }
  ~RefusedAddress() { close(fd_); }
  RefusedAddress(const RefusedAddress&) = delete;
  RefusedAddress& operator=(const RefusedAddress&) = delete;
  const std::string& url() const { return url_; }

 private:
  int fd_;
  std::string url_;
};

// When the test asks for its load, counted from the failure of the load
// before it.
enum class Moment { AsTheFailureIsReported, AfterTheErrorPageIsAskedFor, AsTheErrorPageStarts, AsTheErrorPageCommits };

struct Navigation {
  Moment moment;
  WindowPtr window;
  std::string target;
  bool failed = false;
  bool sent = false;

  void send() {
    if (sent) return;
    sent = true;
    EXPECT_TRUE(window->navigate(target));
  }
};

// Connected after the shell's own handler, before the engine's: the engine
// asks for its error page after this.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto* navigation = static_cast<Navigation*>(data);
  navigation->failed = true;
  if (navigation->moment == Moment::AsTheFailureIsReported) navigation->send();
  if (navigation->moment == Moment::AfterTheErrorPageIsAskedFor) {
    // Before anything else the loop does: the engine's answer to its
    // request for the error page comes later.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          static_cast<Navigation*>(data)->send();
          return G_SOURCE_REMOVE;
        },
        navigation, nullptr);
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* navigation = static_cast<Navigation*>(data);
  if (!navigation->failed) return;
  if ((event == WEBKIT_LOAD_STARTED && navigation->moment == Moment::AsTheErrorPageStarts) ||
      (event == WEBKIT_LOAD_COMMITTED && navigation->moment == Moment::AsTheErrorPageCommits)) {
    navigation->send();
  }
}

class ErrorPageTest : public BackendTest, public ::testing::WithParamInterface<Moment> {};

TEST_P(ErrorPageTest, TheLoadAskedForAfterAFailureIsTheOneThatStays) {
  run_in_loop([&] {
    RefusedAddress refused;
    std::vector<PageLoad> loads;
    WindowOptions options = page_window("main", "<p>first</p>");
    options.hooks.on_page_load = [&](Window&, LoadPhase phase, const std::string& url) {
      loads.push_back({phase, url});
    };
    WindowPtr window = open_loaded(options);
    ASSERT_NE(window, nullptr);
    WebKitWebView* view = find_web_view(GTK_WIDGET(find_toplevel("Test main")));
    ASSERT_NE(view, nullptr);

    Navigation navigation{GetParam(), window, data_url("<title>target</title><p>target</p>")};
    const gulong failed = g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &navigation);
    const gulong changed = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &navigation);
    ASSERT_TRUE(window->navigate(refused.url()));
    const bool target_loaded = pump_until([&] {
      return !loads.empty() && loads.back().phase == LoadPhase::Finished && loads.back().url == navigation.target;
    });
    g_signal_handler_disconnect(view, failed);
    g_signal_handler_disconnect(view, changed);
    EXPECT_TRUE(navigation.sent) << "the moment to ask never came";
    EXPECT_TRUE(target_loaded) << "the error page took the place of the load asked for";
    auto current = window->current_url();
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, navigation.target);
  });
}

INSTANTIATE_TEST_SUITE_P(Moments, ErrorPageTest,
                         ::testing::Values(Moment::AsTheFailureIsReported, Moment::AfterTheErrorPageIsAskedFor,
                                           Moment::AsTheErrorPageStarts, Moment::AsTheErrorPageCommits));

}  // namespace
}  // namespace tallowmere::shell::gtk::testing
