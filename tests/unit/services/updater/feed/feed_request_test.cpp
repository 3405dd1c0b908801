#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "lib/url.h"
#include "platform/update_profile.h"
#include "services/updater/common/request_proxy.h"
#include "services/updater/feed/feed_endpoint.h"
#include "services/updater/updater.h"
#include "tests/support/fake_http.h"

namespace tallowmere::updater {
namespace {

using testing::FakeHttpClient;
using testing::json_answer;
using testing::respond;

semver::Version version(const char* text) { return *semver::Version::parse(text); }

struct TemplateCase {
  const char* name;
  const char* endpoint;
  const char* expected;
};

class EndpointTemplating : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(EndpointTemplating, FillsBothPlaceholderForms) {
  UpdateTarget target{"darwin", "x86_64", "app"};
  auto address = endpoint_address(GetParam().endpoint, version("1.0.0+7"), target);
  ASSERT_TRUE(address.ok()) << address.error().message;
  EXPECT_EQ(*address, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointTemplating,
    ::testing::Values(
        // In a path the URL parser stores the braces percent-encoded.
        TemplateCase{"Path", "https://u.test/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}",
                     "https://u.test/darwin/x86_64/app/1.0.0%2B7"},
        TemplateCase{"Query", "https://u.test/feed?t={{target}}&a={{arch}}&v={{current_version}}&b={{bundle_type}}",
                     "https://u.test/feed?t=darwin&a=x86_64&v=1.0.0%2B7&b=app"},
        TemplateCase{"Repeated", "https://u.test/{{target}}?again={{target}}", "https://u.test/darwin?again=darwin"},
        TemplateCase{"NoPlaceholders", "https://tallowmere.test/downloads/latest.json",
                     "https://tallowmere.test/downloads/latest.json"},
        TemplateCase{"HostIsTemplatedToo", "https://{{target}}.u.test/x", "https://darwin.u.test/x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EndpointTemplating, AnEndpointThatIsNoUrlIsBadAddress) {
  auto address = endpoint_address("no scheme here", version("0.1.3"), {"linux", "x86_64", "app"});
  ASSERT_FALSE(address.ok());
  EXPECT_EQ(address.error().kind, UpdateErrorKind::BadAddress);
  EXPECT_EQ(address.error().message, url::Url::parse("no scheme here").error().message);
}

TEST(RequestHeaders, AcceptIsAddedOnlyWhenAbsent) {
  EXPECT_EQ(with_default_accept({{"X-Token", "t"}}, "application/json"),
            (HttpHeaders{{"X-Token", "t"}, {"Accept", "application/json"}}));
  EXPECT_EQ(with_default_accept({{"accept", "text/plain"}}, "application/json"),
            (HttpHeaders{{"accept", "text/plain"}}));
}

// A bundle folder holding a fake executable and the packaging's marker.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = std::filesystem::path(::testing::TempDir()) /
              ("feed-bundle-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(bundle_);
    std::ofstream(bundle_ / std::string(platform::kBundleMarkerFile)) << "";
    http_ = std::make_shared<FakeHttpClient>();
  }
  void TearDown() override { std::filesystem::remove_all(bundle_); }

  UpdaterHost host(const char* current = "0.1.3") {
    UpdaterHost h;
    h.http = http_;
    auto version = semver::Version::parse(current);
    EXPECT_TRUE(version.ok()) << current;
    if (version) h.current_version = *version;
    h.profile = platform::OsProfile::Linux;
    auto exe = bundle_ / "tallowmere";
    h.executable_path = [exe]() -> Result<std::filesystem::path> { return exe; };
    return h;
  }

  UpdateResult<std::optional<UpdateRecord>> check(std::vector<std::string> endpoints, const char* current = "0.1.3") {
    UpdaterSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.public_key = "PUBKEY";
    auto updater = build_updater(settings, std::chrono::seconds(20), host(current));
    EXPECT_TRUE(updater.ok()) << updater.error().message;
    if (!updater) return fail(updater.error());
    return check_for_update(*updater);
  }

  std::filesystem::path bundle_;
  std::shared_ptr<FakeHttpClient> http_;
};

const char* kA = "https://a.test/latest.json";
const char* kB = "https://b.test/latest.json";

std::string flat_release(const std::string& version, const std::string& extra = "") {
  return R"({"version":")" + version + R"(","url":"https://dl.test/p.tar.gz","signature":"U0lH")" + extra + "}";
}

TEST_F(UpdaterTest, BuildNeedsEndpointsAnExecutableAndABundle) {
  UpdaterSettings none;
  auto no_endpoints = build_updater(none, std::chrono::seconds(20), host());
  ASSERT_FALSE(no_endpoints.ok());
  EXPECT_EQ(no_endpoints.error().kind, UpdateErrorKind::NoEndpoints);
  EXPECT_EQ(no_endpoints.error().message, "Updater does not have any endpoints set.");

  UpdaterSettings settings;
  settings.endpoints = {kA};
  auto h = host();
  h.executable_path = []() -> Result<std::filesystem::path> { return fail("No such file or directory", 2); };
  auto no_exe = build_updater(settings, std::chrono::seconds(20), h);
  ASSERT_FALSE(no_exe.ok());
  EXPECT_EQ(no_exe.error().kind, UpdateErrorKind::IoFailure);
  EXPECT_EQ(no_exe.error().message, "No such file or directory");

  auto marked = build_updater(settings, std::chrono::seconds(20), host());
  ASSERT_TRUE(marked.ok());
  EXPECT_FALSE(marked->package_managed);
  EXPECT_EQ(marked->install_location, bundle_);
  EXPECT_EQ(marked->program_in_bundle, "tallowmere");

  // Without the marker the copy is the package manager's: it may read the
  // feed, and it has nothing the self-updater would replace.
  std::filesystem::remove(bundle_ / std::string(platform::kBundleMarkerFile));
  auto unmarked = build_updater(settings, std::chrono::seconds(20), host());
  ASSERT_TRUE(unmarked.ok());
  EXPECT_TRUE(unmarked->package_managed);
  EXPECT_TRUE(unmarked->install_location.empty());
  auto nowhere = host();
  nowhere.executable_path = []() -> Result<std::filesystem::path> { return std::filesystem::path("tallowmere"); };
  auto no_folder = build_updater(settings, std::chrono::seconds(20), nowhere);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().kind, UpdateErrorKind::NoInstallLocation);

  auto mac = host();
  mac.profile = platform::OsProfile::MacOS;
  mac.executable_path = []() -> Result<std::filesystem::path> {
    return std::filesystem::path("/Applications/Tallowmere.app/Contents/MacOS/tallowmere");
  };
  auto built = build_updater(settings, std::chrono::seconds(20), mac);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->install_location, "/Applications/Tallowmere.app");
  EXPECT_FALSE(built->package_managed);
  EXPECT_EQ(built->program_in_bundle, "Contents/MacOS/tallowmere");
  EXPECT_EQ(built->platform_keys, (std::vector<std::string>{"darwin-x86_64-app", "darwin-x86_64"}));
  EXPECT_EQ(built->target.os, "darwin");
}

TEST_F(UpdaterTest, FeedRequestCarriesTimeoutAcceptAndProductToken) {
  http_->answer(kA, respond(204));
  UpdaterSettings settings;
  settings.endpoints = {kA};
  settings.extra_headers = {{"X-Channel", "beta"}};
  settings.proxy = "http://proxy.test:3128";
  auto updater = build_updater(settings, std::chrono::seconds(20), host());
  ASSERT_TRUE(updater.ok());
  ASSERT_TRUE(check_for_update(*updater).ok());
  auto requests = http_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, kA);
  EXPECT_EQ(requests[0].timeout, std::chrono::milliseconds(20000));
  EXPECT_EQ(requests[0].headers, (HttpHeaders{{"X-Channel", "beta"}, {"Accept", "application/json"}}));
  EXPECT_EQ(requests[0].user_agent, "tallowmere-updater/0.1.3");
  EXPECT_EQ(requests[0].proxy, (HttpProxy{"http://proxy.test:3128", "", ""}));
  EXPECT_FALSE(requests[0].accept_invalid_certificates);
  EXPECT_FALSE(requests[0].accept_invalid_hostnames);
  // A feed that stops delivering ends: fewer than 1 KiB in 60 s.
  EXPECT_EQ(requests[0].low_speed_bytes, 1024);
  EXPECT_EQ(requests[0].low_speed_time, std::chrono::seconds(60));
}

// The feed and the package travel over https alone.
TEST_F(UpdaterTest, AnEndpointOrPackageAddressOtherThanHttpsFailsTheCheck) {
  struct Case {
    const char* name;
    std::string endpoint;
    std::string release;
    UpdateErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"http endpoint", "http://a.test/latest.json", flat_release("0.2.0"), UpdateErrorKind::BadAddress,
       "invalid URL: the updater fetches over `https` only, not `http`"},
      {"http package", kA, R"({"version":"0.2.0","url":"http://dl.test/p.tar.gz","signature":"U0lH"})",
       UpdateErrorKind::FeedMapping, "invalid URL: the updater fetches over `https` only, not `http`"},
      {"ftp package in the map", kA,
       R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"ftp://dl.test/p.tar.gz","signature":"U0lH"}}})",
       UpdateErrorKind::FeedMapping, "invalid URL: the updater fetches over `https` only, not `ftp`"},
      {"file package", kA, R"({"version":"0.2.0","url":"file:///tmp/p.tar.gz","signature":"U0lH"})",
       UpdateErrorKind::FeedMapping, "invalid URL: the updater fetches over `https` only, not `file`"},
  };
  for (const auto& c : cases) {
    http_->answer(c.endpoint, json_answer(c.release));
    auto result = check({c.endpoint});
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
  // The http endpoint was never asked.
  for (const auto& url : http_->urls()) EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
}

TEST_F(UpdaterTest, FeedAndDownloadEachTakeTheSystemResolversAnswerForTheirAddress) {
  http_->answer(kA, json_answer(flat_release("9.0.0")));
  std::vector<std::string> asked;
  auto h = host();
  h.proxies = [&asked](const std::string& address) -> std::vector<std::string> {
    asked.push_back(address);
    if (address == kA) return {"http://proxy.test:3128", "direct://"};
    return {"socks5://socks.test:1080"};
  };
  UpdaterSettings settings;
  settings.endpoints = {kA};
  auto updater = build_updater(settings, std::chrono::seconds(20), h);
  ASSERT_TRUE(updater.ok());
  auto found = check_for_update(*updater);
  ASSERT_TRUE(found.ok()) << found.error().message;
  ASSERT_TRUE(found->has_value());
  ASSERT_EQ(http_->requests().size(), 1u);
  EXPECT_EQ(http_->requests()[0].proxy, (HttpProxy{"http://proxy.test:3128", "", ""}));

  auto download = download_request(**found);
  ASSERT_TRUE(download.ok());
  EXPECT_EQ(download->proxy, (HttpProxy{"socks5h://socks.test:1080", "", ""}));
  EXPECT_EQ(asked, (std::vector<std::string>{kA, "https://dl.test/p.tar.gz"}));
}

TEST(RequestProxy, ConfiguredProxyThenResolverThenLibcurlsOwnChoice) {
  struct Case {
    const char* name;
    std::optional<std::string> configured;
    std::optional<std::vector<std::string>> answer;  // nullopt: no resolver
    std::optional<HttpProxy> proxy;
    bool asked;
  };
  const Case cases[] = {
      {"configured proxy wins", "http://set.test:8080", std::vector<std::string>{"http://sys.test:3128"},
       HttpProxy{"http://set.test:8080", "", ""}, false},
      {"configured credentials go apart", "http://me:p%20w@set.test:8080", std::nullopt,
       HttpProxy{"http://set.test:8080", "me", "p w"}, false},
      {"configured text that is not a URI stays", "set.test:8080", std::nullopt, HttpProxy{"set.test:8080", "", ""},
       false},
      {"configured empty: direct", "", std::nullopt, HttpProxy{}, false},
      {"no resolver: the environment decides", std::nullopt, std::nullopt, std::nullopt, false},
      {"direct answer: no proxy at all", std::nullopt, std::vector<std::string>{"direct://"}, HttpProxy{}, true},
      {"first usable entry", std::nullopt,
       std::vector<std::string>{"ftp://x.test", "http://sys.test:3128", "direct://"},
       HttpProxy{"http://sys.test:3128", "", ""}, true},
      // The credentials of the resolver's answer, decoded, never in the address.
      {"a password with a blank", std::nullopt, std::vector<std::string>{"http://tm-user:pa ss@sys.test:3128"},
       HttpProxy{"http://sys.test:3128", "tm-user", "pa ss"}, true},
      {"encoded credentials", std::nullopt, std::vector<std::string>{"socks5://us%40er:p%3Aw@socks.test"},
       HttpProxy{"socks5h://socks.test:1080", "us@er", "p:w"}, true},
  };
  for (const auto& c : cases) {
    bool asked = false;
    shell::ProxyLookup lookup;
    if (c.answer) {
      lookup = [&asked, answer = *c.answer](const std::string& address) {
        EXPECT_EQ(address, "https://tallowmere.test/downloads/latest.json");
        asked = true;
        return answer;
      };
    }
    auto chosen = request_proxy(c.configured, lookup, "https://tallowmere.test/downloads/latest.json");
    ASSERT_TRUE(chosen.ok()) << c.name << ": " << chosen.error().message;
    EXPECT_EQ(*chosen, c.proxy) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// Proxies named that cannot be used, or a lookup that failed (an empty
// answer), never make the request go direct: it fails.
TEST(RequestProxy, NoUsableProxyFailsInsteadOfGoingDirect) {
  for (const auto& answer : {std::vector<std::string>{}, std::vector<std::string>{"ftp://x.test:21"},
                             std::vector<std::string>{"http://", "not a proxy"}}) {
    shell::ProxyLookup lookup = [answer](const std::string&) { return answer; };
    auto chosen = request_proxy(std::nullopt, lookup, "https://tallowmere.test/downloads/latest.json");
    ASSERT_FALSE(chosen.ok()) << answer.size();
    EXPECT_EQ(chosen.error().message,
              "error sending request for url (https://tallowmere.test/downloads/latest.json): the system's proxy "
              "settings name no proxy that can be used");
  }
}

TEST_F(UpdaterTest, NoUsableProxyFailsTheCheckAndTheDownloadWithoutARequest) {
  http_->answer(kA, json_answer(flat_release("9.0.0")));
  bool usable = true;
  auto h = host();
  h.proxies = [&usable](const std::string&) -> std::vector<std::string> {
    if (usable) return {"direct://"};
    return {"ftp://x.test:21"};
  };
  UpdaterSettings settings;
  settings.endpoints = {kA};
  auto updater = build_updater(settings, std::chrono::seconds(20), h);
  ASSERT_TRUE(updater.ok());
  auto found = check_for_update(*updater);
  ASSERT_TRUE(found.ok() && found->has_value());
  usable = false;
  EXPECT_FALSE(download_request(**found).ok());
  auto again = check_for_update(*updater);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, UpdateErrorKind::HttpFailure);
  EXPECT_EQ(http_->requests().size(), 1u);  // only the first check reached the network
}

// A feed of more than 1 MiB is read no further than that.
TEST_F(UpdaterTest, AFeedBodyBeyondOneMebibyteEndsTheCheck) {
  struct Case {
    std::size_t size;
    bool ok;
  };
  for (const auto& c : {Case{kFeedBodyLimit, true}, Case{kFeedBodyLimit + 1, false}}) {
    // A valid release padded with blanks to the size.
    std::string body = flat_release("9.0.0");
    body.append(c.size - body.size(), ' ');
    http_->answer(kA, json_answer(body));
    auto result = check({kA});
    EXPECT_EQ(result.ok(), c.ok) << c.size;
    if (!c.ok) {
      EXPECT_EQ(result.error().kind, UpdateErrorKind::HttpFailure);
      EXPECT_EQ(result.error().message,
                "error reading response body for url (" + std::string(kA) + "): the update feed is larger than 1 MiB");
    }
  }
}

TEST_F(UpdaterTest, NoContentEndsTheCheckAtOnceWithoutReadingABody) {
  http_->answer(kA, respond(204));
  http_->answer(kB, json_answer(flat_release("9.0.0")));
  auto result = check({kA, kB});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(http_->urls(), std::vector<std::string>{kA});
  EXPECT_EQ(http_->body_read(), std::vector<bool>{false});
}

TEST_F(UpdaterTest, OnlyNotFoundAnswersGiveNoValidRelease) {
  http_->answer(kA, json_answer(flat_release("9.0.0"), 404));
  auto result = check({kA});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::NoValidRelease);
  EXPECT_EQ(result.error().message, "Could not fetch a valid release JSON from the remote");
  EXPECT_EQ(http_->body_read(), std::vector<bool>{false});
}

TEST_F(UpdaterTest, RequestFailureIsRememberedAndTheNextEndpointAsked) {
  // kA has no route: the fake refuses the connection.
  http_->answer(kB, json_answer(flat_release("0.2.0")));
  auto result = check({kA, kB});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->version, "0.2.0");

  auto failed = check({kA});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, UpdateErrorKind::HttpFailure);
  EXPECT_EQ(failed.error().message, std::string("error sending request for url (") + kA + "): Connection refused");
}

TEST_F(UpdaterTest, MappingErrorIsRememberedUntilALaterEndpointSucceeds) {
  http_->answer(kA, json_answer(R"({"url":"https://dl.test/p","signature":"s"})"));
  http_->answer(kB, json_answer("", 404));
  auto remembered = check({kA, kB});
  ASSERT_FALSE(remembered.ok());
  EXPECT_EQ(remembered.error().kind, UpdateErrorKind::FeedMapping);
  EXPECT_EQ(remembered.error().message, "missing field `version`");

  http_->answer(kB, json_answer(flat_release("0.2.0")));
  auto later = check({kA, kB});
  ASSERT_TRUE(later.ok()) << later.error().message;
  EXPECT_TRUE(later->has_value());
}

TEST_F(UpdaterTest, TheLastRememberedErrorWins) {
  http_->answer(kA, json_answer(R"({"version":"x"})"));
  // kB refuses the connection.
  auto result = check({kA, kB});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::HttpFailure);
}

TEST_F(UpdaterTest, UnreadableOrNonJsonBodyEndsTheCheckAtOnce) {
  http_->answer(kA, json_answer("<html>not json</html>"));
  http_->answer(kB, json_answer(flat_release("0.2.0")));
  auto not_json = check({kA, kB});
  ASSERT_FALSE(not_json.ok());
  EXPECT_EQ(not_json.error().kind, UpdateErrorKind::HttpFailure);
  EXPECT_EQ(http_->urls(), std::vector<std::string>{kA});

  auto broken = json_answer(R"({"version":)");
  broken.fail_after_body = "error reading response body: connection reset";
  http_->answer(kA, broken);
  auto cut = check({kA, kB});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind, UpdateErrorKind::HttpFailure);
  EXPECT_EQ(cut.error().message, "error reading response body: connection reset");
}

struct VersionCase {
  const char* release;
  bool newer;
};

class VersionDecision : public UpdaterTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionDecision, OnlyAGreaterVersionIsAnUpdate) {
  http_->answer(kA, json_answer(flat_release(GetParam().release)));
  auto result = check({kA});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->has_value(), GetParam().newer) << GetParam().release;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionDecision,
                         ::testing::Values(VersionCase{"0.1.3+1", true}, VersionCase{"0.2.0", true},
                                           VersionCase{"v0.1.4", true}, VersionCase{"0.1.3", false},
                                           VersionCase{"0.1.2", false}, VersionCase{"0.1.3-rc.1", false},
                                           VersionCase{"0.0.99", false}),
                         [](const auto& info) {
                           std::string name = info.param.release;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_F(UpdaterTest, UpdateRecordCarriesTheSelectedEntry) {
  http_->answer(kA, json_answer(R"({"version":"v0.2.0","notes":"  Fixes\n","pub_date":"2024-05-01T00:00:00Z",)"
                                R"("platforms":{"linux-x86_64":{"url":"https://dl.test/plain","signature":"P"},)"
                                R"("linux-x86_64-app":{"url":"https://dl.test/app","signature":"A"}}})"));
  auto result = check({kA});
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_TRUE(result->has_value());
  const UpdateRecord& update = **result;
  EXPECT_EQ(update.current_version, "0.1.3");
  EXPECT_EQ(update.version, "0.2.0");
  EXPECT_EQ(update.notes, "  Fixes\n");
  EXPECT_TRUE(update.pub_date.has_value());
  EXPECT_EQ(update.download_url, "https://dl.test/app");
  EXPECT_EQ(update.signature, "A");
  EXPECT_EQ(update.public_key, "PUBKEY");
  EXPECT_EQ(update.install_location, bundle_);
}

TEST_F(UpdaterTest, MapWithoutAKeyFailsEvenWhenNotNewer) {
  http_->answer(
      kA,
      json_answer(R"({"version":"0.0.1","platforms":{"linux-aarch64":{"url":"https://dl.test/p","signature":"S"}}})"));
  auto result = check({kA});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::NoPlatformEntry);
  EXPECT_EQ(result.error().message,
            "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object");
}

TEST_F(UpdaterTest, PlatformKeyOverrideReplacesTheComputedKeys) {
  http_->answer(
      kA,
      json_answer(R"({"version":"0.2.0","platforms":{"linux-x86_64-app":{"url":"https://dl.test/app","signature":"A"},)"
                  R"("custom":{"url":"https://dl.test/custom","signature":"C"}}})"));
  UpdaterSettings settings;
  settings.endpoints = {kA};
  settings.platform_key_override = "custom";
  auto updater = build_updater(settings, std::chrono::seconds(20), host());
  ASSERT_TRUE(updater.ok());
  auto result = check_for_update(*updater);
  ASSERT_TRUE(result.ok() && result->has_value());
  EXPECT_EQ((*result)->download_url, "https://dl.test/custom");
}

}  // namespace
}  // namespace tallowmere::updater
