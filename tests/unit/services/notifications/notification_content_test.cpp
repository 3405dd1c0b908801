// What of a page's notification reaches the desktop: bounded texts, and an
// icon only from an https app host.
#include "services/notifications/notification_content.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowmere::notifications {
namespace {

// `limit` counts code points, and the ellipsis takes one of them. With "Hello!" and 5, four
// letters stay and the mark fills the fifth place.
struct CutCase {
  const char* name;
  std::string text;
  std::size_t limit;
  std::string expected;
};

class CutText : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutText, KeepsWholeCharactersAndMarksTheCut) {
  EXPECT_EQ(cut_text(GetParam().text, GetParam().limit), GetParam().expected);
}

// The edges matter here: a text of exactly the limit is left whole, a limit of 1 leaves room for
// the mark alone, and a limit of 0 yields nothing, not even the mark. The lambda turns `name` into
// part of the test's name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutText,
    ::testing::Values(CutCase{"short_text_stays", "Hello", 5, "Hello"}, CutCase{"empty", "", 3, ""},
                      CutCase{"one_over", "Hello!", 5, "Hell\u2026"},
                      // Code points, not bytes: four two-byte letters fit a limit of four.
                      CutCase{"multibyte_fits", "\u00e9\u00e9\u00e9\u00e9", 4, "\u00e9\u00e9\u00e9\u00e9"},
                      CutCase{"multibyte_cut", "\u00e9\u00e9\u00e9\u00e9\u00e9", 4, "\u00e9\u00e9\u00e9\u2026"},
                      CutCase{"four_byte_cut", "\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\u2026"},
                      CutCase{"limit_one", "ab", 1, "\u2026"}, CutCase{"limit_zero", "ab", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutText, TheFixedLimitsHoldForLongTexts) {
  const std::string long_text(10000, 'x');
  EXPECT_EQ(cut_text(long_text, kTitleLimit), std::string(kTitleLimit - 1, 'x') + "\u2026");
  // size() counts bytes: the ellipsis takes three in UTF-8 and each 'x' one, so a text of
  // kBodyLimit characters has kBodyLimit + 2 bytes.
  EXPECT_EQ(cut_text(long_text, kBodyLimit).size(), kBodyLimit - 1 + std::string("\u2026").size());
}

// `address` is the normalised form to fetch, or nullopt when the icon must not be fetched.
struct IconCase {
  const char* name;
  std::string icon;
  std::optional<std::string> address;
};

class PageIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(PageIcon, OnlyHttpsOnAnAppHostIsFetched) {
  EXPECT_EQ(page_icon_address(GetParam().icon, "tallowmere.test"), GetParam().address);
}

// Scheme and host match in any letter case and come back in lower case; port 443 is dropped, while
// path and query are kept. A subdomain counts only after a dot: the `cdn.` host passes, but
// `nottallowmere` merely ends in the same letters and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageIcon,
    ::testing::Values(
        IconCase{"app_host", "https://tallowmere.test/_api/avatar.png", "https://tallowmere.test/_api/avatar.png"},
        IconCase{"subdomain", "https://cdn.tallowmere.test/i.png?s=64", "https://cdn.tallowmere.test/i.png?s=64"},
        IconCase{"upper_case_host", "HTTPS://Tallowmere.TEST/a.png", "https://tallowmere.test/a.png"},
        IconCase{"default_port_spelled_out", "https://tallowmere.test:443/a.png", "https://tallowmere.test/a.png"},
        IconCase{"plain_http", "http://tallowmere.test/a.png", std::nullopt},
        IconCase{"other_port", "https://tallowmere.test:8443/a.png", std::nullopt},
        IconCase{"foreign_host", "https://foreign.test/a.png", std::nullopt},
        IconCase{"suffix_without_dot", "https://nottallowmere.test/a.png", std::nullopt},
        IconCase{"app_domain_as_subdomain", "https://tallowmere.test.foreign.test/a.png", std::nullopt},
        IconCase{"credentials", "https://user:pw@tallowmere.test/a.png", std::nullopt},
        IconCase{"local_file", "file:///etc/passwd", std::nullopt},
        IconCase{"absolute_path", "/home/user/.ssh/id_rsa", std::nullopt},
        IconCase{"icon_name", "dialog-warning", std::nullopt},
        IconCase{"data_address", "data:image/png;base64,iVBORw0KGgo=", std::nullopt},
        IconCase{"ip_address", "https://127.0.0.1/a.png", std::nullopt}, IconCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallowmere::notifications
