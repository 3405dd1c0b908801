#include "lib/rfc3339.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowmere::rfc3339 {
namespace {

TEST(Rfc3339Parse, ReadsFullDateTimesAndFormatsThemBackToTheSameValue) {
  struct Case {
    std::string text;
    DateTime expected;
  };
  const std::vector<Case> cases = {
      {"2024-05-01T12:34:56Z", {2024, 5, 1, 12, 34, 56, 0, 0}},
      {"2024-05-01t12:34:56z", {2024, 5, 1, 12, 34, 56, 0, 0}},
      {"2024-05-01T12:34:56.5+02:00", {2024, 5, 1, 12, 34, 56, 500000000, 120}},
      {"2024-05-01T12:34:56.000000001-05:30", {2024, 5, 1, 12, 34, 56, 1, -330}},
      {"2024-05-01T12:34:56.123456789Z", {2024, 5, 1, 12, 34, 56, 123456789, 0}},
      // Digits beyond nanoseconds are dropped, not rounded.
      {"2024-05-01T12:34:56.1234567899999999999999Z", {2024, 5, 1, 12, 34, 56, 123456789, 0}},
      {"2024-05-01T00:00:00-00:00", {2024, 5, 1, 0, 0, 0, 0, 0}},
      {"2024-02-29T00:00:00Z", {2024, 2, 29, 0, 0, 0, 0, 0}},
      {"2000-02-29T00:00:00Z", {2000, 2, 29, 0, 0, 0, 0, 0}},
      {"2016-12-31T23:59:60Z", {2016, 12, 31, 23, 59, 60, 0, 0}},
      {"0000-01-01T00:00:00Z", {0, 1, 1, 0, 0, 0, 0, 0}},
      {"9999-12-31T23:59:59+23:59", {9999, 12, 31, 23, 59, 59, 0, 23 * 60 + 59}},
      {"1999-11-30T01:02:03-23:59", {1999, 11, 30, 1, 2, 3, 0, -(23 * 60 + 59)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto dt = parse(c.text);
    ASSERT_TRUE(dt.ok()) << dt.error().text();
    EXPECT_EQ(*dt, c.expected);
    auto again = parse(format(*dt));
    ASSERT_TRUE(again.ok()) << format(*dt) << ": " << again.error().text();
    EXPECT_EQ(*again, *dt);
  }
}

TEST(Rfc3339Parse, RejectsWhatIsNotAFullDateTimeWithAReason) {
  struct Case {
    std::string text;
    std::string reason;  // a part of the error text
  };
  const std::vector<Case> cases = {
      {"2024-05-01", "no time part"},
      {"", "premature end of input"},
      {"2024-05", "premature end of input"},
      {"2024-05-01T12:34", "premature end of input, expected ':'"},
      {"2024-05-01T12:34:56", "missing UTC offset"},
      {"2024-05-01 12:34:56Z", "invalid character ' ' at offset 10, expected 'T' between date and time"},
      {"2024-05-01T12:34Z", "invalid character 'Z' at offset 16, expected ':'"},
      {"2024-5-01T12:34:56Z", "invalid character '-' at offset 6 in the month, expected a digit"},
      {"20240501T123456Z", "invalid character '0' at offset 4, expected '-'"},
      {"2024-05-01T12:34:56+0100", "invalid character '0' at offset 22, expected ':'"},
      {"2024-05-01T12:34:56+01", "premature end of input, expected ':'"},
      {"2024-05-01T12:34:56 +01:00", "expected 'Z' or a UTC offset"},
      {"2024-05-01T12:34:56.Z", "in the fraction of a second, expected a digit"},
      {"2024-05-01T12:34:56.", "premature end of input in the fraction of a second"},
      {"2024-05-01T12:34:56,5Z", "invalid character ','"},
      {"2024-05-01T12:34:56Zjunk", "input contains invalid characters after the date-time, at offset 20"},
      {"2024-05-01T12:34:56Z\n", "input contains invalid characters"},
      {"2024-00-01T00:00:00Z", "month out of range: 0"},
      {"2024-13-01T00:00:00Z", "month out of range: 13"},
      {"2024-05-00T00:00:00Z", "day out of range for 2024-05: 0"},
      {"2024-04-31T00:00:00Z", "day out of range for 2024-04: 31"},
      {"2023-02-29T00:00:00Z", "day out of range for 2023-02: 29"},
      {"1900-02-29T00:00:00Z", "day out of range for 1900-02: 29"},
      {"2024-05-01T24:00:00Z", "hour out of range: 24"},
      {"2024-05-01T12:60:00Z", "minute out of range: 60"},
      {"2024-05-01T12:00:61Z", "second out of range: 61"},
      {"2024-05-01T12:00:00+24:00", "offset hour out of range: 24"},
      {"2024-05-01T12:00:00-01:60", "offset minute out of range: 60"},
      {"2024-05-01T12:00:00\xEF\xBC\xBA", "invalid character byte 0xEF at offset 19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto dt = parse(c.text);
    ASSERT_FALSE(dt.ok()) << format(*dt);
    EXPECT_NE(dt.error().text().find(c.reason), std::string::npos) << dt.error().text();
  }
}

TEST(Rfc3339Format, WritesCanonicalText) {
  struct Case {
    DateTime value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{2024, 5, 1, 12, 34, 56, 0, 0}, "2024-05-01T12:34:56Z"},
      {{5, 1, 2, 3, 4, 5, 0, 0}, "0005-01-02T03:04:05Z"},
      {{2024, 5, 1, 12, 34, 56, 500000000, 120}, "2024-05-01T12:34:56.5+02:00"},
      {{2024, 5, 1, 12, 34, 56, 1, -330}, "2024-05-01T12:34:56.000000001-05:30"},
      {{2024, 5, 1, 12, 34, 56, 120000000, -1}, "2024-05-01T12:34:56.12-00:01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.value), c.expected);
  }
}

}  // namespace
}  // namespace tallowmere::rfc3339
