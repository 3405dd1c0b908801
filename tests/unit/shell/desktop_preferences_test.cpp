/*
 * Checks how desktop settings turn into values the shell can apply: the portal's color scheme into
 * an optional dark preference, and the locale into spelling dictionaries. The spelling side has
 * two independent halves, a pure choice made from two lists of names and a scan of folders for
 * usable dictionaries.
 */
#include "shell/desktop_preferences.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace tallowmere::shell {
namespace {

// There are three outcomes: false is an explicit choice against dark, while an empty optional
// leaves nothing to apply and must not be read as false.
TEST(Appearance, PortalColorSchemeToPreferDark) {
  EXPECT_EQ(prefer_dark_from_color_scheme(1u), true);
  EXPECT_EQ(prefer_dark_from_color_scheme(2u), false);
  EXPECT_EQ(prefer_dark_from_color_scheme(0u), std::nullopt);            // no preference: the GTK theme
  EXPECT_EQ(prefer_dark_from_color_scheme(7u), std::nullopt);            // unknown value
  EXPECT_EQ(prefer_dark_from_color_scheme(std::nullopt), std::nullopt);  // no portal
}

// The names g_get_language_names gives for a LANGUAGE/LANG setting.
std::vector<std::string> names_of(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

TEST(SpellingLanguages, FromTheLocaleAndTheInstalledDictionaries) {
  struct Row {
    const char* name;
    std::vector<std::string> language_names;
    std::vector<std::string> dictionaries;
    std::vector<std::string> expected;
  };
  // An exact territory wins, and otherwise the first dictionary of the same language is taken:
  // de_AT with de_CH and de_DE installed gives de_CH. Once a language has its dictionary, its bare
  // name adds no other, so "en" after "en_GB" does not bring in en_US. A language without a
  // dictionary gives an empty list, not another language.
  const Row rows[] = {
      {"en_US locale", names_of({"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}), {"en_US"}, {"en_US"}},
      {"no dictionary for the locale", names_of({"fr_FR.UTF-8", "fr_FR", "fr.UTF-8", "fr", "C"}), {"en_US"}, {}},
      {"C locale", names_of({"C"}), {"en_US"}, {}},
      {"POSIX", names_of({"POSIX"}), {"en_US"}, {}},
      {"nothing installed", names_of({"en_US.UTF-8", "en_US", "en", "C"}), {}, {}},
      {"territory falls back to the language",
       names_of({"de_AT.UTF-8", "de_AT", "de.UTF-8", "de", "C"}),
       {"de_CH", "de_DE", "en_US"},
       {"de_CH"}},
      {"exact territory preferred", names_of({"de_DE.UTF-8", "de_DE", "de", "C"}), {"de_CH", "de_DE"}, {"de_DE"}},
      {"LANGUAGE list with two languages",
       names_of({"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "en_GB", "en", "C"}),
       {"de_DE", "en_GB", "en_US"},
       {"de_DE", "en_GB"}},
      {"language only name", names_of({"pt", "C"}), {"pt_BR", "pt_PT"}, {"pt_BR"}},
      {"modifier dropped", names_of({"ca_ES@valencia", "ca_ES", "ca", "C"}), {"ca_ES"}, {"ca_ES"}},
      {"no duplicates", names_of({"en_US.UTF-8", "en_US", "en_US@x", "en", "C"}), {"en_US"}, {"en_US"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(spelling_languages(row.language_names, row.dictionaries), row.expected) << row.name;
  }
}

// en_US is complete in both folders but must be listed once. README has neither suffix and is
// ignored, and the missing folder is passed over without failing the scan.
TEST(SpellingLanguages, InstalledDictionariesArePairsOfDicAndAff) {
  tallowmere::testing::TempFolder a, b;
  tallowmere::testing::write_text(a / "en_US.dic", "1\nword\n");
  tallowmere::testing::write_text(a / "en_US.aff", "SET UTF-8\n");
  tallowmere::testing::write_text(a / "de_DE.dic", "1\nWort\n");  // no .aff: unusable
  tallowmere::testing::write_text(b / "pt_BR.dic", "1\npalavra\n");
  tallowmere::testing::write_text(b / "pt_BR.aff", "SET UTF-8\n");
  tallowmere::testing::write_text(b / "en_US.dic", "1\nword\n");
  tallowmere::testing::write_text(b / "en_US.aff", "SET UTF-8\n");
  tallowmere::testing::write_text(b / "README", "x");
  EXPECT_EQ(installed_dictionaries({a.path(), b.path(), a / "missing"}), (std::vector<std::string>{"en_US", "pt_BR"}));
}

}  // namespace
}  // namespace tallowmere::shell
