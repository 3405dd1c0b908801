#include "lib/proxy_answer.h"

#include <gtest/gtest.h>

namespace tallowmere::proxy {
namespace {

TEST(ProxyAnswer, ReadsEachEntryAndSpellsItForLibcurl) {
  struct Case {
    const char* uri;
    std::optional<Route> route;  // nullopt: unusable
    const char* curl;            // for a usable entry
  };
  const Case cases[] = {
      {"direct://", Route{Kind::Direct, "", 0, "direct://", "", ""}, ""},
      {"http://proxy.test:3128", Route{Kind::Http, "proxy.test", 3128, "http://proxy.test:3128", "", ""},
       "http://proxy.test:3128"},
      {"http://proxy.test", Route{Kind::Http, "proxy.test", 80, "http://proxy.test", "", ""}, "http://proxy.test:80"},
      {"http://user:secret@proxy.test:3128",
       Route{Kind::Http, "proxy.test", 3128, "http://user:secret@proxy.test:3128", "user", "secret"},
       "http://proxy.test:3128"},  // the credentials go to libcurl apart
      {"http://tm-user:pa ss@proxy.test:3128",
       Route{Kind::Http, "proxy.test", 3128, "http://tm-user:pa ss@proxy.test:3128", "tm-user", "pa ss"},
       "http://proxy.test:3128"},
      {"socks5://us%40er:p%3Aw@socks.test:1080",
       Route{Kind::Socks5, "socks.test", 1080, "socks5://us%40er:p%3Aw@socks.test:1080", "us@er", "p:w"},
       "socks5h://socks.test:1080"},
      {"https://proxy.test:3129", Route{Kind::Https, "proxy.test", 3129, "https://proxy.test:3129", "", ""},
       "https://proxy.test:3129"},
      {"http://[::1]:3128", Route{Kind::Http, "::1", 3128, "http://[::1]:3128", "", ""}, "http://[::1]:3128"},
      {"socks5://socks.test:1080", Route{Kind::Socks5, "socks.test", 1080, "socks5://socks.test:1080", "", ""},
       "socks5h://socks.test:1080"},
      {"socks://socks.test", Route{Kind::Socks5, "socks.test", 1080, "socks://socks.test", "", ""},
       "socks5h://socks.test:1080"},
      {"socks5h://socks.test:9050", Route{Kind::Socks5, "socks.test", 9050, "socks5h://socks.test:9050", "", ""},
       "socks5h://socks.test:9050"},
      {"socks4a://socks.test:1080", Route{Kind::Socks4a, "socks.test", 1080, "socks4a://socks.test:1080", "", ""},
       "socks4a://socks.test:1080"},
      {"socks4://socks.test:1080", Route{Kind::Socks4a, "socks.test", 1080, "socks4://socks.test:1080", "", ""},
       "socks4://socks.test:1080"},
      {"ftp://proxy.test:21", std::nullopt, nullptr},
      {"http://", std::nullopt, nullptr},
      {"socks5://", std::nullopt, nullptr},
      {"not a uri", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    auto route = parse_route(c.uri);
    EXPECT_EQ(route, c.route) << c.uri;
    if (route && c.curl) {
      EXPECT_EQ(curl_proxy(*route), c.curl) << c.uri;
    }
  }
}

TEST(ProxyAnswer, DescriptionsLeaveOutCredentials) {
  EXPECT_EQ(describe(*parse_route("http://user:secret@proxy.test:3128")), "http proxy.test:3128");
  EXPECT_EQ(describe(*parse_route("socks://socks.test")), "socks socks.test:1080");
  EXPECT_EQ(describe(*parse_route("direct://")), "direct");
}

TEST(ProxyAnswer, UsableRoutesKeepTheOrderAndNeverInventDirect) {
  auto routes = usable_routes({"ftp://a.test", "http://b.test:3128", "direct://"});
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].kind, Kind::Http);
  EXPECT_EQ(routes[1].kind, Kind::Direct);

  // Only proxies that cannot be used, or an empty answer (a failed lookup):
  // no route at all, not a direct one.
  for (const auto& answer : {std::vector<std::string>{}, std::vector<std::string>{"ftp://a.test"}}) {
    EXPECT_TRUE(usable_routes(answer).empty()) << answer.size();
  }
  EXPECT_EQ(curl_proxy(direct_route()), "");
}

}  // namespace
}  // namespace tallowmere::proxy
