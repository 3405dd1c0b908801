/*
 * Checks how the text of a release feed becomes a ReleaseRecord and how one download entry is
 * picked from it. Text first goes through parse_json_document, then map_release, and the two
 * stages report different errors: bad syntax or depth in the first, wrong or absent members in the
 * second. A mapped record holds either one flat entry or a map of entries by platform, and
 * select_platform_entry accepts both forms. Error texts are compared in full, so a change of
 * wording in the mapper shows up here.
 */
#include "services/updater/feed/feed_document.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/rfc3339.h"
#include "lib/semver.h"
#include "lib/url.h"
#include "services/updater/feed/feed_json.h"

namespace tallowmere::updater {
namespace {

// EXPECT_TRUE is used since the ASSERT macros need a void function. A parse failure is handed on
// with the kind HttpFailure, so a test that expects FeedMapping cannot mistake a typo in its JSON
// for a mapping error.
UpdateResult<ReleaseRecord> read(const std::string& text) {
  auto document = parse_json_document(text);
  EXPECT_TRUE(document.ok()) << text;
  if (!document) return update_fail(UpdateErrorKind::HttpFailure, document.error().message);
  return map_release(*document);
}

// These three fetch the parser's own message, so the table requires it to be passed on without
// copying its wording. The text given must be invalid, since error() is read without a check.
std::string semver_error(const std::string& text) { return semver::Version::parse(text).error().message; }
std::string url_error(const std::string& text) { return url::Url::parse(text).error().message; }
std::string date_error(const std::string& text) { return rfc3339::parse(text).error().message; }

struct MappingErrorCase {
  const char* name;
  std::string json;
  std::string message;
};

class FeedMappingErrors : public ::testing::TestWithParam<MappingErrorCase> {};

TEST_P(FeedMappingErrors, GiveTheExactText) {
  auto release = read(GetParam().json);
  ASSERT_FALSE(release.ok());
  EXPECT_EQ(release.error().kind, UpdateErrorKind::FeedMapping);
  EXPECT_EQ(release.error().message, GetParam().message);
}

// Members without braces, to be pasted into an object: "{" + kFlat + "}" is a flat document that
// lacks only its version.
const std::string kFlat = R"("url":"https://dl.test/p.tar.gz","signature":"c2ln")";

// Some rows fix less obvious rules. "name" and "version" fill the same field, so having both
// counts as a duplicate `version`. A repeated `url` is refused even in the map form, which
// otherwise ignores it. A null `platforms` selects the flat form, and there a missing `url` is
// reported before a missing `signature`. A bad date gets a prefix naming the field, while version
// and URL errors are passed on bare.
INSTANTIATE_TEST_SUITE_P(
    Table, FeedMappingErrors,
    ::testing::Values(
        MappingErrorCase{"MissingVersion", "{" + kFlat + "}", "missing field `version`"},
        MappingErrorCase{"VersionNameIsCaseSensitive", R"({"Version":"1.0.0",)" + kFlat + "}",
                         "missing field `version`"},
        MappingErrorCase{"VersionTwice", R"({"version":"1.0.0","version":"1.0.1",)" + kFlat + "}",
                         "duplicate field `version`"},
        MappingErrorCase{"NameAndVersion", R"({"name":"1.0.0","version":"1.0.0",)" + kFlat + "}",
                         "duplicate field `version`"},
        MappingErrorCase{"NotesTwice", R"({"version":"1.0.0","notes":"a","notes":null,)" + kFlat + "}",
                         "duplicate field `notes`"},
        MappingErrorCase{"UrlTwiceInMapForm",
                         R"({"version":"1.0.0","url":"https://a.test/","url":"https://b.test/","platforms":{}})",
                         "duplicate field `url`"},
        MappingErrorCase{"FlatWithoutUrlAndSignature", R"({"version":"1.0.0"})",
                         "the `url` field was not set on the updater response"},
        MappingErrorCase{"FlatWithNullUrl", R"({"version":"1.0.0","url":null,"signature":"c2ln"})",
                         "the `url` field was not set on the updater response"},
        MappingErrorCase{"FlatWithoutSignature", R"({"version":"1.0.0","url":"https://dl.test/p"})",
                         "the `signature` field was not set on the updater response"},
        MappingErrorCase{"NullPlatformsIsFlatForm", R"({"version":"1.0.0","platforms":null})",
                         "the `url` field was not set on the updater response"},
        MappingErrorCase{"BareDate", R"({"version":"1.0.0","pub_date":"2024-05-01",)" + kFlat + "}",
                         "invalid value for `pub_date`: " + date_error("2024-05-01")},
        MappingErrorCase{"NotAVersion", R"({"version":"1.0",)" + kFlat + "}", semver_error("1.0")},
        MappingErrorCase{"UpperCaseVIsNotStripped", R"({"version":"V1.0.0",)" + kFlat + "}", semver_error("V1.0.0")},
        MappingErrorCase{"VersionNotAString", R"({"version":5,)" + kFlat + "}",
                         "invalid type: integer `5`, expected a string"},
        MappingErrorCase{"FlatUrlNotAUrl", R"({"version":"1.0.0","url":"not a url","signature":"c2ln"})",
                         url_error("not a url")},
        MappingErrorCase{"EntryWithoutSignature",
                         R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://dl.test/p"}}})",
                         "missing field `signature`"},
        MappingErrorCase{"EntryWithoutUrl", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
                         "missing field `url`"},
        MappingErrorCase{
            "EntryUrlTwice",
            R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a.test/","url":"https://b.test/","signature":"s"}}})",
            "duplicate field `url`"},
        MappingErrorCase{"EntryUrlNotAUrl",
                         R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"/relative","signature":"s"}}})",
                         url_error("/relative")},
        MappingErrorCase{
            "PlatformKeyTwice",
            R"({"version":"1.0.0","platforms":{"k":{"url":"https://a.test/","signature":"s"},"k":{"url":"https://b.test/","signature":"s"}}})",
            "duplicate field `k`"},
        MappingErrorCase{"DocumentNotAnObject", R"(["1.0.0"])",
                         "invalid type: sequence, expected struct RemoteRelease"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lower-case letters only: the table above has "V1.0.0" refused with the version parser's message.
TEST(FeedMapping, StripsEveryLeadingV) {
  for (const char* version : {"v0.2.0", "vv0.2.0", "0.2.0"}) {
    auto release = read(std::string(R"({"version":")") + version + "\"," + kFlat + "}");
    ASSERT_TRUE(release.ok()) << version << ": " << release.error().message;
    EXPECT_EQ(release->version.to_string(), "0.2.0") << version;
  }
}

// The alias is stripped of its "v" as well, and the pre-release part "-rc.1" survives.
TEST(FeedMapping, NameIsAnotherNameOfVersion) {
  auto release = read(R"({"name":"v1.2.3-rc.1",)" + kFlat + "}");
  ASSERT_TRUE(release.ok()) << release.error().message;
  EXPECT_EQ(release->version.to_string(), "1.2.3-rc.1");
}

// The unknown member "extra" appears twice with different types and still maps, so the duplicate
// check concerns known fields only.
TEST(FeedMapping, FlatFormWithNullableMembers) {
  auto release =
      read(R"({"version":"1.0.0","notes":null,"pub_date":null,"extra":[1,{"x":2}],"extra":true,)" + kFlat + "}");
  ASSERT_TRUE(release.ok()) << release.error().message;
  EXPECT_FALSE(release->notes.has_value());
  EXPECT_FALSE(release->pub_date.has_value());
  // get_if gives null if the payload holds the map form, hence the assertion before the pointer is
  // used.
  const auto* flat = std::get_if<PlatformEntry>(&release->payload);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->url, "https://dl.test/p.tar.gz");
  EXPECT_EQ(flat->signature, "c2ln");
}

TEST(FeedMapping, KeepsNotesUnchangedAndReadsThePublicationTime) {
  auto release =
      read(R"({"version":"1.0.0","notes":"  Fixes\n","pub_date":"2024-05-01T10:20:30+02:00",)" + kFlat + "}");
  ASSERT_TRUE(release.ok()) << release.error().message;
  // In the raw literal "\n" is a JSON escape that the reader turns into a line feed; the leading
  // spaces must not be trimmed.
  EXPECT_EQ(release->notes, "  Fixes\n");
  ASSERT_TRUE(release->pub_date.has_value());
  // The hour stays as written, 10 and not 08 in UTC, with the offset kept beside it: 2 hours * 60
  // = 120 minutes.
  EXPECT_EQ(release->pub_date->hour, 10);
  EXPECT_EQ(release->pub_date->offset_minutes, 120);
}

// The top-level url is no URL and the signature is a number. In the flat form this url would be an
// error, so success here shows that `platforms` makes both irrelevant. The unknown "size" in an
// entry is skipped too.
TEST(FeedMapping, MapFormIgnoresTopLevelUrlAndSignature) {
  auto release = read(R"({"version":"1.0.0","url":"not a url","signature":7,)"
                      R"("platforms":{"linux-x86_64":{"url":"https://dl.test/b","signature":"b","size":3},)"
                      R"("linux-x86_64-app":{"url":"https://dl.test/a","signature":"a"}}})");
  ASSERT_TRUE(release.ok()) << release.error().message;
  const auto* map = std::get_if<PlatformMap>(&release->payload);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->size(), 2u);
  // Entries are reached by position and keep the order of the document.
  EXPECT_EQ((*map)[0].first, "linux-x86_64");
  EXPECT_EQ((*map)[1].second, (PlatformEntry{"https://dl.test/a", "a"}));
}

TEST(FeedJson, SyntaxErrorAndDepthLimitAreReaderErrors) {
  EXPECT_FALSE(parse_json_document(R"({"version": )").ok());
  EXPECT_FALSE(parse_json_document("{} {}").ok());
  // The brackets are balanced, so depth is the only possible fault: one level above the limit
  // fails, and the next line shows that the limit itself is still allowed.
  EXPECT_FALSE(parse_json_document(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')).ok());
  EXPECT_TRUE(parse_json_document(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')).ok());
}

// The order is the order of preference: the key with the "-app" suffix is tried before the plain
// one.
const std::vector<std::string> kLinuxKeys = {"linux-x86_64-app", "linux-x86_64"};

// Fills in the payload alone; the other members keep their defaults. The map is taken by value and
// moved in.
ReleaseRecord map_release_of(PlatformMap map) {
  ReleaseRecord release;
  release.payload = std::move(map);
  return release;
}

TEST(PlatformSelection, FirstKeyPresentWins) {
  PlatformEntry app{"https://dl.test/app", "A"};
  PlatformEntry plain{"https://dl.test/plain", "P"};
  // The map lists the plain key first, yet the app entry must win: the order of the keys decides,
  // not that of the map.
  auto both = select_platform_entry(map_release_of({{"linux-x86_64", plain}, {"linux-x86_64-app", app}}), kLinuxKeys);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(*both, app);
  // The first key is absent here, so the second one serves; the darwin entry matches neither and
  // is passed over.
  auto fallback = select_platform_entry(map_release_of({{"darwin-x86_64", app}, {"linux-x86_64", plain}}), kLinuxKeys);
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(*fallback, plain);
}

// A flat record has no keys to compare, so even a made-up platform gets its entry.
TEST(PlatformSelection, FlatEntryServesEveryKey) {
  ReleaseRecord release;
  release.payload = PlatformEntry{"https://dl.test/p", "S"};
  auto entry = select_platform_entry(release, {"anything"});
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->url, "https://dl.test/p");
}

// An entry for another architecture is no substitute. The message lists the keys in the order
// tried, each in quotes and separated by a comma and a space, which the last line checks on the
// formatter directly.
TEST(PlatformSelection, MissingKeysListTheKeysTried) {
  auto entry = select_platform_entry(map_release_of({{"linux-aarch64", {"https://dl.test/p", "S"}}}), kLinuxKeys);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().kind, UpdateErrorKind::NoPlatformEntry);
  EXPECT_EQ(entry.error().message,
            "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
            "`platforms` object");
  EXPECT_EQ(format_platform_keys({"darwin-x86_64-app", "darwin-x86_64"}), R"(["darwin-x86_64-app", "darwin-x86_64"])");
}

}  // namespace
}  // namespace tallowmere::updater
