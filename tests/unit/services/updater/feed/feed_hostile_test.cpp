// Hostile feed documents: deep nesting, numbers beyond every range, duplicate
// members at depth, invalid UTF-8. Each is refused with a clear text at the
// stage that owns it (JSON reading or mapping), and none crashes.
#include <gtest/gtest.h>

#include <string>

#include "services/updater/feed/feed_document.h"
#include "services/updater/feed/feed_json.h"
#include "tests/support/scratch.h"

namespace tallowmere::updater {
namespace {

std::string fixture(const std::string& name) {
  return reliability::read_all(std::string(TM_SOURCE_DIR "/tests/fixtures/hostile/feed/") + name);
}

// A release document whose "notes" member is `inner` nested in `depth` arrays.
std::string nested_in_notes(std::size_t depth, const std::string& open = "[", const std::string& close = "]") {
  std::string text = R"({"version":"1.0.0","url":"https://dl.tallowmere.test/a.tar.gz","signature":"c2ln","notes":)";
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += "0";
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text + "}";
}

TEST(HostileFeed, NestingUpToTheLimitReadsAndBeyondItIsRefused) {
  // The document object is one level; the notes arrays add the rest.
  auto at_limit = parse_json_document(nested_in_notes(kMaxJsonDepth - 1));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().message;
  auto mapped = map_release(*at_limit);
  ASSERT_FALSE(mapped.ok());
  EXPECT_EQ(mapped.error().message, "invalid type: sequence, expected a string");

  auto beyond = parse_json_document(nested_in_notes(kMaxJsonDepth));
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().message, "recursion limit exceeded");
}

TEST(HostileFeed, AMillionOpenBracketsAreRefusedWithoutExhaustingTheStack) {
  for (const char* open : {"[", "{\"a\":"}) {
    std::string text;
    for (int i = 0; i < 1'000'000; ++i) text += open;
    auto read = parse_json_document(text);
    ASSERT_FALSE(read.ok()) << open;
    EXPECT_EQ(read.error().message, "recursion limit exceeded");
  }
}

struct HostileCase {
  const char* file;
  bool json_error;       // refused while reading JSON (else while mapping)
  const char* expected;  // the whole mapping text, or a part of the JSON reader's text
};

class HostileFeedFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFeedFiles, RefusedWithAClearText) {
  const HostileCase c = GetParam();
  const std::string text = fixture(c.file);
  ASSERT_FALSE(text.empty()) << "missing fixture " << c.file;
  auto document = parse_json_document(text);
  if (c.json_error) {
    ASSERT_FALSE(document.ok());
    EXPECT_NE(document.error().message.find(c.expected), std::string::npos) << document.error().message;
    return;
  }
  ASSERT_TRUE(document.ok()) << document.error().message;
  auto release = map_release(*document);
  ASSERT_FALSE(release.ok());
  EXPECT_EQ(release.error().kind, UpdateErrorKind::FeedMapping);
  EXPECT_EQ(release.error().message, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, HostileFeedFiles,
    ::testing::Values(HostileCase{"duplicate_url_in_entry.json", false, "duplicate field `url`"},
                      HostileCase{"duplicate_platform.json", false, "duplicate field `linux-x86_64`"},
                      HostileCase{"version_under_two_names.json", false, "duplicate field `version`"},
                      HostileCase{"version_huge_float.json", true, "number overflow"},
                      HostileCase{"pub_date_beyond_u64.json", false,
                                  "invalid type: floating point `1.8446744073709552e+19`, expected a string"},
                      HostileCase{"version_component_overflow.json", false,
                                  "the major version number is too large: it does not fit in 64 bits"},
                      HostileCase{"invalid_utf8_in_string.json", true, "ill-formed UTF-8 byte"},
                      HostileCase{"overlong_utf8_in_key.json", true, "ill-formed UTF-8 byte"},
                      HostileCase{"lone_surrogate_escape.json", true, "surrogate"},
                      HostileCase{"trailing_document.json", true, "expected end of input"},
                      HostileCase{"embedded_nul.json", true, "unexpected end of input"}),
    [](const auto& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      return name;
    });

// Documents that look odd but are sound: numbers out of every range in a
// member the feed ignores, and a leading UTF-8 byte order mark.
TEST(HostileFeed, OddButSoundDocumentsStillMap) {
  for (const char* file : {"extreme_numbers_ignored.json", "byte_order_mark.json"}) {
    auto document = parse_json_document(fixture(file));
    ASSERT_TRUE(document.ok()) << file << ": " << document.error().message;
    auto release = map_release(*document);
    ASSERT_TRUE(release.ok()) << file << ": " << release.error().message;
    EXPECT_EQ(release->version.to_string(), "1.0.0");
  }
}

}  // namespace
}  // namespace tallowmere::updater
