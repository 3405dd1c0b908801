#include "lib/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowmere::semver {
namespace {

Version parsed(const std::string& text) {
  auto v = Version::parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error().text());
  return v.ok() ? *v : Version{};
}

struct ValidCase {
  std::string text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre, build;
};

TEST(SemverParse, AcceptsValidVersionsAndKeepsTheirCanonicalText) {
  const std::vector<ValidCase> cases = {
      {"0.1.3", 0, 1, 3, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"0.1.3-rc.1+7", 0, 1, 3, {"rc", "1"}, {"7"}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0+001.exp-sha.5114f85", 1, 0, 0, {}, {"001", "exp-sha", "5114f85"}},
      {"1.0.0-alpha+beta", 1, 0, 0, {"alpha"}, {"beta"}},
      {"18446744073709551615.18446744073709551615.18446744073709551615",
       18446744073709551615u,
       18446744073709551615u,
       18446744073709551615u,
       {},
       {}},
      // Numeric pre-release identifiers are compared by value at any length, so
      // they need not fit 64 bits.
      {"1.0.0-99999999999999999999999", 1, 0, 0, {"99999999999999999999999"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = Version::parse(c.text);
    ASSERT_TRUE(v.ok()) << v.error().text();
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemverParse, RejectsInvalidTextWithAReasonNamingTheFault) {
  struct Case {
    std::string text;
    std::string reason;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {"", "empty string"},
      {"1", "unexpected end of input after the major version number, expected '.'"},
      {"1.0", "unexpected end of input after the minor version number"},
      {"1.0.", "unexpected end of input while parsing the patch version number"},
      {"1..0", "unexpected character '.' at offset 2 while parsing the minor version number"},
      {"v1.0.0", "unexpected character 'v' at offset 0 while parsing the major version number"},
      {" 1.0.0", "unexpected character ' ' at offset 0"},
      {"1.0.0 ", "unexpected character ' ' at offset 5 after the patch version number"},
      {"1.0.0.0", "unexpected character '.' at offset 5 after the patch version number"},
      {"01.0.0", "invalid leading zero in the major version number"},
      {"1.00.0", "invalid leading zero in the minor version number"},
      {"1.0.01", "invalid leading zero in the patch version number"},
      {"18446744073709551616.0.0", "the major version number is too large: it does not fit in 64 bits"},
      {"1.99999999999999999999.0", "the minor version number is too large"},
      {"1.0.0-", "empty identifier at offset 6 in the pre-release identifier"},
      {"1.0.0-a..b", "empty identifier at offset 8 in the pre-release identifier"},
      {"1.0.0-a.", "empty identifier at offset 8 in the pre-release identifier"},
      {"1.0.0-01", "invalid leading zero in the pre-release identifier"},
      {"1.0.0-rc.01", "invalid leading zero in the pre-release identifier at offset 9"},
      {"1.0.0-a_b", "unexpected character '_' at offset 7 in the pre-release identifier"},
      {"1.0.0+", "empty identifier at offset 6 in the build metadata"},
      {"1.0.0+a+b", "unexpected character '+' at offset 7 in the build metadata"},
      {"1.0.0-\xCE\xB1", "unexpected character byte 0xCE at offset 6"},
      {std::string("1.0.0\0", 6), "unexpected character byte 0x00 at offset 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = Version::parse(c.text);
    ASSERT_FALSE(v.ok()) << v->to_string();
    EXPECT_NE(v.error().text().find(c.reason), std::string::npos) << v.error().text();
  }
}

TEST(SemverOrder, FollowsThePrecedenceRulesAsATotalOrder) {
  // Strictly increasing; every pair is checked both ways.
  const std::vector<std::string> ascending = {
      "0.1.3-alpha",
      "0.1.3-rc.1",
      "0.1.3-rc.1+zzz",  // same pre-release: build metadata decides
      "0.1.3",           // a pre-release is lower, whatever its build metadata
      "0.1.3+1",         // build metadata makes a version newer than none
      "0.1.3+2",
      "0.1.3+7",
      "0.1.3+007",  // same value: fewer leading zeros is lower
      "0.1.3+10",   // numeric by value, not by text
      "0.1.3+a",    // numeric below alphanumeric
      "0.1.3+a.1",  // a shorter prefix is lower
      "0.1.3+b",
      "0.1.4",
      "0.2.0",
      "0.10.0",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-99999999999999999999",
      "1.0.0--",
      "1.0.0-Z",  // ASCII order: capitals before small letters
      // The precedence example of SemVer 2.0.0.
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "2.0.0",
      "18446744073709551614.0.0",
      "18446744073709551615.0.0",
  };
  std::vector<Version> versions;
  for (const auto& text : ascending) versions.push_back(parsed(text));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
      int c = compare(versions[i], versions[j]);
      if (i < j) {
        EXPECT_LT(c, 0);
        EXPECT_TRUE(versions[i] < versions[j]);
        EXPECT_FALSE(versions[i] == versions[j]);
      } else if (i > j) {
        EXPECT_GT(c, 0);
        EXPECT_FALSE(versions[i] < versions[j]);
      } else {
        EXPECT_EQ(c, 0);
        EXPECT_TRUE(versions[i] == versions[j]);
      }
    }
  }
}

TEST(SemverOrder, EqualTextsGiveEqualVersions) {
  EXPECT_TRUE(parsed("1.2.3-rc.1+build.5") == parsed("1.2.3-rc.1+build.5"));
  EXPECT_EQ(compare(parsed("1.2.3-rc.1+build.5"), parsed("1.2.3-rc.1+build.5")), 0);
}

TEST(SemverUrlEncoded, PercentEncodesPlusControlAndNonAsciiBytes) {
  struct Case {
    Version version;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {parsed("1.0.0+7"), "1.0.0%2B7"},
      {parsed("0.1.3"), "0.1.3"},
      {parsed("0.1.3-rc.1"), "0.1.3-rc.1"},
      {parsed("1.0.0-a-b+c.d"), "1.0.0-a-b%2Bc.d"},
      // Built by hand: identifiers the parser would refuse still encode safely.
      {Version{1, 0, 0, {"\xC3\xA9"}, {"x\ny", "\x7F"}}, "1.0.0-%C3%A9%2Bx%0Ay.%7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(url_encoded(c.version), c.expected);
  }
}

}  // namespace
}  // namespace tallowmere::semver
