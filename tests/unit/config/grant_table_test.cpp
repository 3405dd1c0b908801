#include "config/grant_table.h"

#include <gtest/gtest.h>

#include "config/origin.h"
#include "lib/url.h"

namespace tallowmere::config {
namespace {

const std::string D = APP_DOMAIN;

// ---------------------------------------------------------------- patterns

struct PatternCase {
  const char* name;
  std::string pattern;
  std::string address;
  bool matches;
};

class PatternMatch : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternMatch, MatchesByScheme_Host_AndDefaultPort) {
  const auto& c = GetParam();
  auto pattern = UrlPattern::compile(c.pattern);
  ASSERT_TRUE(pattern.ok()) << pattern.error().message;
  auto address = url::Url::parse(c.address);
  ASSERT_TRUE(address.ok()) << c.address;
  EXPECT_EQ(pattern->matches(*address), c.matches) << c.pattern << " vs " << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternMatch,
    ::testing::Values(
        PatternCase{"exact_host_any_path_query_fragment", "https://example.test", "https://example.test/a/b?c=d#e",
                    true},
        PatternCase{"exact_host_root", "https://example.test", "https://example.test", true},
        PatternCase{"explicit_default_port", "https://example.test", "https://example.test:443/x", true},
        PatternCase{"host_case_is_normalised", "https://Example.TEST", "https://EXAMPLE.test/", true},
        PatternCase{"userinfo_is_not_part_of_the_pattern", "https://example.test", "https://u:p@example.test/", true},
        PatternCase{"other_port", "https://example.test", "https://example.test:8443/", false},
        PatternCase{"plain_http", "https://example.test", "http://example.test/", false},
        PatternCase{"exact_does_not_take_subdomain", "https://example.test", "https://a.example.test/", false},
        PatternCase{"suffix_is_not_the_host", "https://example.test", "https://notexample.test/", false},
        PatternCase{"host_with_trailing_dot", "https://example.test", "https://example.test./", false},
        PatternCase{"wildcard_one_label", "https://*.example.test", "https://a.example.test/x", true},
        PatternCase{"wildcard_any_depth", "https://*.example.test", "https://a.b.c.example.test/", true},
        PatternCase{"wildcard_not_the_bare_host", "https://*.example.test", "https://example.test/", false},
        PatternCase{"wildcard_whole_labels_only", "https://*.example.test", "https://aexample.test/", false},
        PatternCase{"wildcard_lookalike_suffix", "https://*.example.test", "https://a.example.test.evil.test/", false},
        PatternCase{"wildcard_other_port", "https://*.example.test", "https://a.example.test:444/", false},
        PatternCase{"wildcard_plain_http", "https://*.example.test", "http://a.example.test/", false},
        PatternCase{"path_slash_is_wildcard", "https://example.test/", "https://example.test/deep/path", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlPattern, OnlyTheSupportedFormsCompile) {
  for (const char* bad :
       {"example.test", "https://", "https://*.", "https://ex*ample.test", "https://example.test:8443",
        "https://example.test/path", "https://*example.test", "https://127.0.0.1"}) {
    EXPECT_FALSE(UrlPattern::compile(bad).ok()) << bad;
  }
}

TEST(UrlPattern, NonDomainAddressesNeverMatch) {
  auto any_sub = UrlPattern::compile("https://*.example.test");
  ASSERT_TRUE(any_sub.ok());
  for (const char* address : {"https://127.0.0.1/", "https://[::1]/", "data:text/html,hi", "about:blank"}) {
    auto parsed = url::Url::parse(address);
    ASSERT_TRUE(parsed.ok()) << address;
    EXPECT_FALSE(any_sub->matches(*parsed)) << address;
  }
}

// --------------------------------------------------------------- the table

TEST(GrantTable, EveryNotificationCommandHasTheFourEntriesAndNothingElseIsGranted) {
  const auto& table = command_grant_table();
  EXPECT_TRUE(table.denied.empty());
  ASSERT_EQ(table.granted.size(), NOTIFICATION_COMMANDS.size() + NOTIFICATION_BRIDGE_COMMANDS.size());
  std::vector<std::string_view> names(NOTIFICATION_COMMANDS.begin(), NOTIFICATION_COMMANDS.end());
  names.insert(names.end(), NOTIFICATION_BRIDGE_COMMANDS.begin(), NOTIFICATION_BRIDGE_COMMANDS.end());
  for (auto name : names) {
    const std::string command = "plugin:notification|" + std::string(name);
    auto found = table.granted.find(command);
    ASSERT_NE(found, table.granted.end()) << command;
    const auto& entries = found->second;
    ASSERT_EQ(entries.size(), 4u) << command;
    EXPECT_EQ(entries[0].context, PageKind::Local);
    EXPECT_EQ(entries[1].context, PageKind::Local);
    EXPECT_EQ(entries[2].context, PageKind::Remote);
    EXPECT_EQ(entries[3].context, PageKind::Remote);
    ASSERT_TRUE(entries[2].url && entries[3].url);
    EXPECT_EQ(entries[2].url->text(), "https://" + D);
    EXPECT_EQ(entries[3].url->text(), "https://*." + D);
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_FALSE(entry.scope.has_value());
    }
  }
}

}  // namespace
}  // namespace tallowmere::config
