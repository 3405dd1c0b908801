/*
 * Reads desktop settings as a dark-mode preference and a list of spelling dictionaries. For
 * spelling, dictionary_folders names the places to look, installed_dictionaries reduces such
 * folders to dictionary names, and spelling_languages matches those names against locale names in
 * order of preference. The functions share no state, so the caller passes each result on.
 */
#include "shell/desktop_preferences.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace tallowmere::shell {

std::optional<bool> prefer_dark_from_color_scheme(std::optional<std::uint32_t> color_scheme) {
  if (!color_scheme) return std::nullopt;
  switch (*color_scheme) {
    case 1:
      return true;
    case 2:
      return false;
    // Any other value gives no preference, which is distinct from an explicit false.
    default:
      return std::nullopt;
  }
}

namespace {

// "de_AT.UTF-8@euro" -> "de_AT"
std::string bare_locale(const std::string& name) { return name.substr(0, name.find_first_of(".@")); }

std::string language_of(const std::string& locale) { return locale.substr(0, locale.find('_')); }

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& language_names,
                                            const std::vector<std::string>& dictionaries) {
  std::vector<std::string> picked;
  auto already = [&](const std::string& dictionary) {
    return std::find(picked.begin(), picked.end(), dictionary) != picked.end();
  };
  for (const auto& name : language_names) {
    const std::string locale = bare_locale(name);
    if (locale.empty() || locale == "C" || locale == "POSIX") continue;
    if (std::find(dictionaries.begin(), dictionaries.end(), locale) != dictionaries.end()) {
      if (!already(locale)) picked.push_back(locale);
      continue;
    }
    // A regional name without its exact dictionary is dropped; only a bare language may fall back.
    // With de_AT and de_DE installed, "de_CH" picks nothing, while "de" picks de_AT unless a
    // German dictionary was picked before.
    if (locale.find('_') != std::string::npos) continue;
    const bool language_covered =
        std::any_of(picked.begin(), picked.end(), [&](const std::string& p) { return language_of(p) == locale; });
    if (language_covered) continue;
    for (const auto& dictionary : dictionaries) {
      if (language_of(dictionary) == locale) {
        picked.push_back(dictionary);
        break;
      }
    }
  }
  return picked;
}

std::vector<std::string> installed_dictionaries(const std::vector<std::string>& folders) {
  // The set merges duplicates across folders and sorts the names, which fixes the dictionary a
  // bare language falls back to.
  std::set<std::string> found;
  for (const auto& folder : folders) {
    std::error_code error;
    // A missing or unreadable folder sets the error and is skipped without throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const auto& path = it->path();
      if (path.extension() != ".dic") continue;
      auto affix = path;
      affix.replace_extension(".aff");
      std::error_code exists_error;
      if (std::filesystem::exists(affix, exists_error)) found.insert(path.stem().string());
    }
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> dictionary_folders(const std::string& home) {
  std::vector<std::string> folders{"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"};
  // An empty home would otherwise yield a path under the root directory.
  if (!home.empty()) folders.push_back(home + "/.config/enchant/hunspell");
  return folders;
}

}  // namespace tallowmere::shell
