// Which documents may receive dropped files.
#include "src/drops/drop_admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/origin.h"

namespace tallowmere::drops {
namespace {

// An address has to fit in scheme, host and path at once. With the same /desktop path, plain http
// is refused, and so is another host, while a subdomain or the port 8443 still passes.
TEST(DropAdmission, OnlyAppPagesOverHttps) {
  const std::string domain = config::APP_DOMAIN;
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://" + domain + "/desktop", true},
      {"https://" + domain + "/file-manager/cases/7?tab=docs#top", true},
      {"https://app." + domain + "/tasks", true},
      {"https://" + domain + ":8443/tasks", true},
      {"http://" + domain + "/desktop", false},   // plain http
      {"https://" + domain + "/pricing", false},  // the site, not the app
      {"https://" + domain + "/", false},
      {"https://foreign.test/desktop", false},       // another site
      {"https://not" + domain + "/desktop", false},  // a look-alike host
      {"https://" + domain + ".foreign.test/desktop", false},
      {"blob:https://" + domain + "/6f1c2a", false},  // the app's own blob document
      {"data:text/html,<p>x", false},
      {"about:blank", false},
      {"file:///home/u/desktop", false},
      {"https://127.0.0.1/desktop", false},
      {"", false},
      {"not an address", false},
  };
  for (const auto& [address, accepted] : cases) {
    // The address is streamed so that a failing row can be told from the others.
    EXPECT_EQ(accepts_dropped_files(address), accepted) << address;
  }
}

TEST(DropAdmission, TheHookIsTheDecision) {
  shell::WebViewHooks hooks;
  add_drop_hooks(hooks);
  // The two calls below need a hook that is set, so the test stops here without one. One accepted
  // and one refused address together show that the hook doesn't give a constant answer.
  ASSERT_TRUE(hooks.accepts_dropped_files);
  EXPECT_TRUE(hooks.accepts_dropped_files("https://tallowmere.test/desktop"));
  EXPECT_FALSE(hooks.accepts_dropped_files("https://foreign.test/desktop"));
}

}  // namespace
}  // namespace tallowmere::drops
