#include "services/updater/common/http_client.h"

#include <gtest/gtest.h>

namespace tallowmere::updater {
namespace {

TEST(WithoutUserinfo, TakesTheCredentialsOutOfEveryAddress) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"", ""},
      {"no address here", "no address here"},
      {"https://tallowmere.test/downloads/latest.json", "https://tallowmere.test/downloads/latest.json"},
      {"http://user:secret@proxy.test:3128", "http://proxy.test:3128"},
      {"http://user@proxy.test:3128", "http://proxy.test:3128"},
      // libcurl's words for a proxy it cannot read: a blank in the password.
      {"Unsupported proxy syntax in 'http://tm-user:pa ss@127.0.0.4:3128'",
       "Unsupported proxy syntax in 'http://127.0.0.4:3128'"},
      {"http://tm-user:pa%20ss@127.0.0.4:3128/", "http://127.0.0.4:3128/"},
      {"a password with an at: http://u:p@ss@proxy.test:1 end", "a password with an at: http://proxy.test:1 end"},
      {"two: socks5h://a:b@one.test:1 and \"https://c:d@two.test/x?y=z@w\"",
       "two: socks5h://one.test:1 and \"https://two.test/x?y=z@w\""},
      // An at sign after the path or in the query is not user information.
      {"https://host.test/a@b", "https://host.test/a@b"},
      {"https://host.test?mail=a@b", "https://host.test?mail=a@b"},
      {"line one http://x:y@h.test\nline two a@b", "line one http://h.test\nline two a@b"},
      {"://@", "://"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_userinfo(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace tallowmere::updater
