/*
 * Checks how a page address is sorted into local or remote, and how a command request is then
 * admitted or refused by a table of grants. Classification comes first because admission rests on
 * it: a local page is held against local entries, a remote page against entries that carry an
 * address pattern. The listed admission cases run on the program's own configuration and table, so
 * a change to either shows up here. The tests after them build or alter a table by hand to isolate
 * the label rules and the effect of a denial.
 */
#include "src/commands/command_admission.h"

#include <gtest/gtest.h>

#include <cctype>

#include "config/origin.h"

namespace tallowmere::commands {
namespace {

using config::build_config;
using config::command_grant_table;
using config::LANDING_URL;
using config::make_command_grant_table;
using config::UrlPattern;

// The case lists below concatenate this string. Objects at namespace scope in one source file are
// initialized in order of definition, so it has to stay above them.
const std::string D = config::APP_DOMAIN;

// Works on its own copy, so D keeps its case. The cast to unsigned char is needed because
// std::toupper is undefined for negative char values other than EOF.
std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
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
  // Just the base address is set; the own-content address and the custom schemes keep their
  // defaults. A Local result here therefore comes from comparing the page's origin with that of
  // the base.
  local.content_base_url = "https://" + D + "/desktop";
  EXPECT_EQ(classify_page(GetParam().page_url, local).kind, GetParam().kind) << GetParam().page_url;
}

// An origin is scheme, host and port, compared after parsing: HTTPS and an upper-case host equal
// their lower-case forms and :443 equals no port, while http, :8443 or an added "app." makes a
// different origin. Path, query and fragment play no part. A blob address is Remote even with the
// app's origin written inside it, and an address that does not parse, such as the empty one, comes
// out as Remote rather than as an error.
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
  // Compared as a whole scheme name, so shell-assetsx, which merely begins with it, is remote.
  local.custom_schemes = {"shell-assets"};
  EXPECT_EQ(classify_page("http://shell.localhost/index.html", local).kind, PageKind::Local);
  EXPECT_EQ(classify_page("http://other.localhost/index.html", local).kind, PageKind::Remote);
  EXPECT_EQ(classify_page("shell-assets://x/y.html", local).kind, PageKind::Local);
  EXPECT_EQ(classify_page("shell-assetsx://x/y.html", local).kind, PageKind::Remote);
}

// With no own-content scheme and no custom schemes, the landing address's origin is what makes a
// page local in the admission tests that call local_content(build_config()).
TEST(Classify, TheProgramServesNoContentOfItsOwn) {
  auto local = local_content(build_config());
  EXPECT_EQ(local.content_base_url, LANDING_URL);
  EXPECT_FALSE(local.own_content_scheme.has_value());
  EXPECT_TRUE(local.custom_schemes.empty());
}

// ------------------------------------------------------------- admission

struct AdmitCase {
  const char* name;
  std::string command;
  // Sent as both the window label and the webview label of the request, so these cases cannot tell
  // which of the two matched.
  std::string window;
  std::string page_url;
  bool admitted;
};

class Admit : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(Admit, TheProgramTableDecides) {
  const auto& c = GetParam();
  auto local = local_content(build_config());
  auto result = admit_command(command_grant_table(), local, {c.command, c.window, c.window, c.page_url});
  // The result is an optional list of the entries that matched. Its presence means admitted; its
  // contents are checked further down.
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
  // An ASSERT, since the lines below dereference the optional and index into the list; carrying on
  // after a failure would be undefined behaviour.
  ASSERT_TRUE(from_origin.has_value());
  ASSERT_EQ(from_origin->size(), 2u);  // the two local entries; the origin is local, not remote
  EXPECT_EQ((*from_origin)[0].context, PageKind::Local);
  EXPECT_EQ((*from_origin)[1].context, PageKind::Local);

  // The subdomain is remote, so the local entries drop out and the single entry with an address
  // pattern is left.
  auto from_sub = admit_command(command_grant_table(), local, {kNotify, "main", "main", "https://app." + D + "/"});
  ASSERT_TRUE(from_sub.has_value());
  ASSERT_EQ(from_sub->size(), 1u);
  ASSERT_TRUE((*from_sub)[0].url);
  EXPECT_EQ((*from_sub)[0].url->text(), "https://*." + D);
}

TEST(Admit, AWebViewPatternAloneCanMatch) {
  CommandGrantTable table;
  // The window list is empty and the webview list holds "view-*". An empty list matches nothing,
  // so the webview label has to carry the match by itself.
  table.granted["plugin:x|y"] = {GrantEntry{PageKind::Local, std::nullopt, {}, {"view-*"}, std::nullopt}};
  LocalContent local;
  local.content_base_url = "https://" + D + "/desktop";
  const std::string page = "https://" + D + "/";
  EXPECT_TRUE(admit_command(table, local, {"plugin:x|y", "anything", "view-1", page}).has_value());
  // The labels change places: "view-1" is now the window and "other" the webview. The refusal
  // shows that a webview pattern is not tried on the window label.
  EXPECT_FALSE(admit_command(table, local, {"plugin:x|y", "view-1", "other", page}).has_value());
}

TEST(Admit, ADeniedEntryRefusesEvenAGrantedCommandButOnlyWhereItMatches) {
  // Starts from the program's grants in a table of the test's own, so the denial added below stays
  // inside this test.
  CommandGrantTable table = make_command_grant_table(D);
  // Denials are keyed by command and matched like grants, by kind of page, address pattern and
  // label. A match overrides the grant the subdomain would otherwise have; where the entry does
  // not match, the grant stands.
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

// A pattern has to cover the whole label: "main" does not match "main-2", but "main*" does. "?"
// stands for one character, "[ab]" for one of the set, and "*" also matches an empty label, which
// "main" does not.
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
}  // namespace tallowmere::commands
