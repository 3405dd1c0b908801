/*
 * Tests which update endpoints are accepted, first by calling check_endpoint_rule directly and
 * then through AppBuilder, where a rejected endpoint makes build() return an error in place of an
 * app. The settings taken from the application's own config go the same way and must pass. The
 * last test runs an update pass on a built app and watches the fake backend for dialogs.
 */
#include "services/updater/updater_service.h"

#include <gtest/gtest.h>

#include "shell/fake/fake_backend.h"
#include "src/updater/update_check.h"

namespace tallowmere::updater {
namespace {

struct RuleCase {
  const char* name;
  std::vector<std::string> endpoints;
  bool insecure_allowed;
  bool passes;
};

class EndpointRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(EndpointRule, EveryEndpointMustBeHttpsUnlessAllowed) {
  UpdaterSettings settings;
  settings.endpoints = GetParam().endpoints;
  settings.insecure_transport_allowed = GetParam().insecure_allowed;
  auto status = check_endpoint_rule(settings);
  EXPECT_EQ(status.ok(), GetParam().passes);
  // An empty list passes the rule, so back() is reached only when there is an endpoint. The
  // message is compared only for entries with a scheme separator, which leaves out NotAUrl.
  if (!status.ok() && GetParam().endpoints.back().find("://") != std::string::npos) {
    EXPECT_EQ(status.error().message, "The configured updater endpoint must use a secure protocol like `https`.");
  }
}

// SecondOfTwo shows that one good endpoint does not excuse a later bad one. HttpsLookalike would
// pass if only the first five letters were compared. NotAUrl fails even with insecure transport
// allowed, as that setting lifts the https demand and not the need for a URL.
INSTANTIATE_TEST_SUITE_P(
    Table, EndpointRule,
    ::testing::Values(RuleCase{"Https", {"https://tallowmere.test/downloads/latest.json"}, false, true},
                      RuleCase{"UpperCaseSchemeIsHttps", {"HTTPS://tallowmere.test/x"}, false, true},
                      RuleCase{"Http", {"http://tallowmere.test/x"}, false, false},
                      RuleCase{"SecondOfTwo", {"https://a.test/x", "http://b.test/x"}, false, false},
                      RuleCase{"HttpAllowed", {"http://tallowmere.test/x"}, true, true},
                      RuleCase{"HttpsLookalike", {"httpss://tallowmere.test/x"}, false, false},
                      RuleCase{"NotAUrl", {"downloads/latest.json"}, true, false},
                      RuleCase{"NoEndpoints", {}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdaterService, AnInsecureEndpointKeepsTheApplicationFromBuilding) {
  UpdaterSettings settings;
  settings.endpoints = {"http://tallowmere.test/downloads/latest.json"};
  shell::AppBuilder builder;
  builder.service(std::make_unique<UpdaterService>(settings));
  auto app = builder.build(std::make_shared<shell::fake::FakeBackend>());
  ASSERT_FALSE(app.ok());
  // Searches within the message, so build() may put text of its own around the rule's.
  EXPECT_NE(app.error().message.find("The configured updater endpoint must use a secure protocol like `https`."),
            std::string::npos)
      << app.error().message;
}

TEST(UpdaterService, TheConfiguredEndpointPasses) {
  auto settings = settings_from_config(config::app_config());
  ASSERT_EQ(settings.endpoints.size(), 1u);
  EXPECT_EQ(settings.endpoints[0], "https://" + config::APP_DOMAIN + "/downloads/latest.json");
  EXPECT_FALSE(settings.insecure_transport_allowed);
  shell::AppBuilder builder;
  builder.service(std::make_unique<UpdaterService>(settings));
  auto app = builder.build(std::make_shared<shell::fake::FakeBackend>());
  ASSERT_TRUE(app.ok()) << app.error().message;
  auto* service = (*app)->service<UpdaterService>();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->name(), "updater");
}

// The application's own wiring: this test program is not a marked bundle, so
// it counts as a copy of the package manager's, whose periodic pass stays
// silent and releases the guard.
TEST(UpdaterService, AppPassOfAPackageManagedCopyIsSilentWhenPeriodic) {
  // Kept in a variable because the test reads the recorded dialogs after the app has been given
  // the backend.
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  shell::AppBuilder builder;
  builder.service(std::make_unique<UpdaterService>(settings_from_config(config::app_config())));
  auto app = builder.build(backend);
  ASSERT_TRUE(app.ok());

  flow::run_update_check(**app, false);
  EXPECT_TRUE(backend->dialogs().empty());
  // Checked apart from the dialogs, because a pass that returned early with the guard still held
  // would be just as silent.
  EXPECT_FALSE(flow::update_check_guard().load());
}

}  // namespace
}  // namespace tallowmere::updater
