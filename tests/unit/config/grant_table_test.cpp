#include "config/grant_table.h"

#include <gtest/gtest.h>

#include <cctype>

#include "config/origin.h"

namespace tallowmere::config {
namespace {

const std::string D = APP_DOMAIN;

std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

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

// ---------------------------------------------------------- classification

struct ClassCase {
  const char* name;
  std::string page_url;
  PageKind kind;
};

class Classify : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classify, ThePageKindOfAnAddress) {
  LocalContent local;
  local.content_base_url = "https://" + D + "/desktop";
  EXPECT_EQ(classify_page(GetParam().page_url, local).kind, GetParam().kind) << GetParam().page_url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    ::testing::Values(ClassCase{"landing", "https://" + D + "/desktop", PageKind::Local},
                      ClassCase{"any_path_of_the_origin", "https://" + D + "/pricing?x=1#y", PageKind::Local},
                      ClassCase{"explicit_default_port", "https://" + D + ":443/tasks", PageKind::Local},
                      ClassCase{"host_case", "HTTPS://" + upper(D) + "/tasks", PageKind::Local},
                      ClassCase{"plain_http_same_host", "http://" + D + "/desktop", PageKind::Remote},
                      ClassCase{"other_port", "https://" + D + ":8443/desktop", PageKind::Remote},
                      ClassCase{"subdomain", "https://app." + D + "/desktop", PageKind::Remote},
                      ClassCase{"foreign", "https://foreign.test/", PageKind::Remote},
                      ClassCase{"offline_page_data_address", "data:text/html,%3Ch1%3EOffline%3C%2Fh1%3E",
                                PageKind::Remote},
                      ClassCase{"blob_of_the_origin", "blob:https://" + D + "/0f1e", PageKind::Remote},
                      ClassCase{"deep_link_scheme", "tallowmere://settings/profile", PageKind::Remote},
                      ClassCase{"about_blank", "about:blank", PageKind::Remote},
                      ClassCase{"unparseable", "", PageKind::Remote}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Classify, OwnContentAddressAndCustomSchemesAreLocal) {
  LocalContent local;
  local.content_base_url = "https://" + D + "/desktop";
  local.own_content_scheme = "http";
  local.own_content_host = "shell.localhost";
  local.custom_schemes = {"shell-assets"};
  EXPECT_EQ(classify_page("http://shell.localhost/index.html", local).kind, PageKind::Local);
  EXPECT_EQ(classify_page("http://other.localhost/index.html", local).kind, PageKind::Remote);
  EXPECT_EQ(classify_page("shell-assets://x/y.html", local).kind, PageKind::Local);
  EXPECT_EQ(classify_page("shell-assetsx://x/y.html", local).kind, PageKind::Remote);
}

TEST(Classify, TheProgramServesNoContentOfItsOwn) {
  auto local = local_content(build_config());
  EXPECT_EQ(local.content_base_url, LANDING_URL);
  EXPECT_FALSE(local.own_content_scheme.has_value());
  EXPECT_TRUE(local.custom_schemes.empty());
}

// --------------------------------------------------------------- the table

TEST(GrantTable, EveryNotificationCommandHasTheFourEntriesAndNothingElseIsGranted) {
  const auto& table = command_grant_table();
  EXPECT_TRUE(table.denied.empty());
  ASSERT_EQ(table.granted.size(), NOTIFICATION_COMMANDS.size());
  for (auto name : NOTIFICATION_COMMANDS) {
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

struct AdmitCase {
  const char* name;
  std::string command;
  std::string window;
  std::string page_url;
  bool admitted;
};

class Admit : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(Admit, TheProgramTableDecides) {
  const auto& c = GetParam();
  auto local = local_content(build_config());
  auto result = admit_command(command_grant_table(), local, {c.command, c.window, c.window, c.page_url});
  EXPECT_EQ(result.has_value(), c.admitted);
}

const std::string kNotify = "plugin:notification|notify";

INSTANTIATE_TEST_SUITE_P(
    Cases, Admit,
    ::testing::Values(
        AdmitCase{"landing_page", kNotify, "main", "https://" + D + "/desktop", true},
        AdmitCase{"marketing_page_of_the_origin", kNotify, "main", "https://" + D + "/pricing", true},
        AdmitCase{"port_443_equals_absent", kNotify, "main", "https://" + D + ":443/desktop", true},
        AdmitCase{"subdomain", kNotify, "main", "https://app." + D + "/dashboard", true},
        AdmitCase{"deep_subdomain", kNotify, "main", "https://a.b.c." + D + "/x?y#z", true},
        AdmitCase{"request_permission", "plugin:notification|request_permission", "main", "https://" + D + "/", true},
        AdmitCase{"unimplemented_but_granted", "plugin:notification|cancel", "main", "https://" + D + "/", true},
        AdmitCase{"plain_http_on_the_domain", kNotify, "main", "http://" + D + "/desktop", false},
        AdmitCase{"plain_http_subdomain", kNotify, "main", "http://app." + D + "/desktop", false},
        AdmitCase{"other_port", kNotify, "main", "https://" + D + ":8443/desktop", false},
        AdmitCase{"subdomain_other_port", kNotify, "main", "https://app." + D + ":8443/", false},
        AdmitCase{"foreign_https", kNotify, "main", "https://foreign.test/page", false},
        AdmitCase{"lookalike_domain", kNotify, "main", "https://not" + D + "/", false},
        AdmitCase{"domain_as_a_subdomain_elsewhere", kNotify, "main", "https://" + D + ".evil.test/", false},
        AdmitCase{"offline_page", kNotify, "main", "data:text/html,%3Cp%3Eoffline%3C%2Fp%3E", false},
        AdmitCase{"about_blank", kNotify, "main", "about:blank", false},
        AdmitCase{"other_window", kNotify, "settings", "https://" + D + "/desktop", false},
        AdmitCase{"window_label_is_not_a_prefix", kNotify, "main2", "https://" + D + "/desktop", false},
        AdmitCase{"window_label_case", kNotify, "Main", "https://" + D + "/desktop", false},
        AdmitCase{"dialog_message", "plugin:dialog|message", "main", "https://" + D + "/desktop", false},
        AdmitCase{"dialog_confirm", "plugin:dialog|confirm", "main", "https://" + D + "/desktop", false},
        AdmitCase{"window_close", "plugin:window|close", "main", "https://" + D + "/desktop", false},
        AdmitCase{"core_window", "plugin:core:window|set_size", "main", "https://" + D + "/desktop", false},
        AdmitCase{"updater", "plugin:updater|check", "main", "https://" + D + "/desktop", false},
        AdmitCase{"autostart", "plugin:autostart|enable", "main", "https://" + D + "/desktop", false},
        AdmitCase{"window_state", "plugin:window-state|save_window_state", "main", "https://" + D + "/desktop", false},
        AdmitCase{"deep_link", "plugin:deep-link|get_current", "main", "https://" + D + "/desktop", false},
        AdmitCase{"unknown_notification_command", "plugin:notification|launch", "main", "https://" + D + "/desktop",
                  false},
        AdmitCase{"command_name_case", "plugin:notification|Notify", "main", "https://" + D + "/desktop", false},
        AdmitCase{"no_plugin_prefix", "notify", "main", "https://" + D + "/desktop", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Admit, RetainedEntriesAreThoseThatMatchThePage) {
  auto local = local_content(build_config());
  auto from_origin =
      admit_command(command_grant_table(), local, {kNotify, "main", "main", "https://" + D + "/desktop"});
  ASSERT_TRUE(from_origin.has_value());
  ASSERT_EQ(from_origin->size(), 2u);  // the two local entries; the origin is local, not remote
  EXPECT_EQ((*from_origin)[0].context, PageKind::Local);
  EXPECT_EQ((*from_origin)[1].context, PageKind::Local);

  auto from_sub = admit_command(command_grant_table(), local, {kNotify, "main", "main", "https://app." + D + "/"});
  ASSERT_TRUE(from_sub.has_value());
  ASSERT_EQ(from_sub->size(), 1u);
  ASSERT_TRUE((*from_sub)[0].url);
  EXPECT_EQ((*from_sub)[0].url->text(), "https://*." + D);
}

TEST(Admit, AWebViewPatternAloneCanMatch) {
  CommandGrantTable table;
  table.granted["plugin:x|y"] = {GrantEntry{PageKind::Local, std::nullopt, {}, {"view-*"}, std::nullopt}};
  LocalContent local;
  local.content_base_url = "https://" + D + "/desktop";
  const std::string page = "https://" + D + "/";
  EXPECT_TRUE(admit_command(table, local, {"plugin:x|y", "anything", "view-1", page}).has_value());
  EXPECT_FALSE(admit_command(table, local, {"plugin:x|y", "view-1", "other", page}).has_value());
}

TEST(Admit, ADeniedEntryRefusesEvenAGrantedCommandButOnlyWhereItMatches) {
  CommandGrantTable table = make_command_grant_table(D);
  table.denied[kNotify] = {
      GrantEntry{PageKind::Remote, UrlPattern::compile("https://*." + D).value(), {"main"}, {}, std::nullopt}};
  LocalContent local;
  local.content_base_url = "https://" + D + "/desktop";
  EXPECT_FALSE(admit_command(table, local, {kNotify, "main", "main", "https://app." + D + "/"}).has_value());
  EXPECT_TRUE(admit_command(table, local, {kNotify, "main", "main", "https://" + D + "/"}).has_value())
      << "a local page does not match a remote denial";
  EXPECT_TRUE(
      admit_command(table, local, {"plugin:notification|show", "main", "main", "https://app." + D + "/"}).has_value())
      << "the denial names one command";
}

TEST(Glob, LabelsMatchShellStylePatterns) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "main-2"));
  EXPECT_FALSE(label_matches("main", ""));
  EXPECT_TRUE(label_matches("main*", "main-2"));
  EXPECT_TRUE(label_matches("w?n", "win"));
  EXPECT_TRUE(label_matches("[ab]x", "bx"));
  EXPECT_FALSE(label_matches("[ab]x", "cx"));
  EXPECT_TRUE(label_matches("*", ""));
}

}  // namespace
}  // namespace tallowmere::config
