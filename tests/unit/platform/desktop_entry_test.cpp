/*
 * Runs desktop_entry_string over a table of texts, one named test per row. In these rows a leading
 * blank, backslashes, newlines, carriage returns and tabs become two-character escapes, while
 * inner blanks and UTF-8 bytes pass through unchanged.
 */
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace tallowmere::platform {
namespace {

struct StringCase {
  // Becomes the suffix of the test's name, so gtest needs it to be unique within the suite, not
  // empty and free of blanks and punctuation.
  const char* name;
  std::string text;
  std::string expected;
};

class DesktopEntryString : public ::testing::TestWithParam<StringCase> {};

TEST_P(DesktopEntryString, EscapesWhatAReaderWouldReadOtherwise) {
  EXPECT_EQ(desktop_entry_string(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopEntryString,
                         ::testing::Values(StringCase{"Plain", "Tallowmere", "Tallowmere"},
                                           StringCase{"InnerBlanksStay", "a b  c", "a b  c"},
                                           StringCase{"LeadingBlank", " a b", "\\sa b"},
                                           StringCase{"Backslash", "C:\\dir", "C:\\\\dir"},
                                           StringCase{"ControlCharacters", "a\nb\rc\td", "a\\nb\\rc\\td"},
                                           StringCase{"Utf8Kept", "Caf\xC3\xA9", "Caf\xC3\xA9"},
                                           StringCase{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallowmere::platform
