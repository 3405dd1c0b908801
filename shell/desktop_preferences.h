// What a desktop backend reads from the desktop's preferences, as pure
// rules: the light/dark preference of the freedesktop settings portal
// (org.freedesktop.appearance color-scheme), and the languages the page's
// text fields are spell checked in (the user's languages, as the locale names
// them, for which a dictionary is installed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallowmere::shell {

// What the window asks of the toolkit: true for the dark variant, false for
// the light one, nothing to follow the toolkit's own theme. The portal's
// values: 1 prefer dark, 2 prefer light, 0 no preference; an unknown value or
// no portal at all means no preference.
std::optional<bool> prefer_dark_from_color_scheme(std::optional<std::uint32_t> color_scheme);

// `language_names`: the locale's names in order of preference, as
// g_get_language_names gives them ("de_AT.UTF-8", "de_AT", "de.UTF-8", "de",
// "C"). `dictionaries`: the installed dictionaries ("de_DE", "en_US").
// Each name, without its encoding and modifier, picks the dictionary of the
// same name; a name without a territory ("de") picks the first installed
// dictionary of its language when none of that language was picked yet.
// "C" and "POSIX" pick nothing. No language is picked twice.
std::vector<std::string> spelling_languages(const std::vector<std::string>& language_names,
                                            const std::vector<std::string>& dictionaries);

// The dictionaries in these folders: the names of their "*.dic" files that
// have an ".aff" file beside them (hunspell's pairs), sorted.
std::vector<std::string> installed_dictionaries(const std::vector<std::string>& folders);

// Where hunspell dictionaries are installed on this system and for this user.
std::vector<std::string> dictionary_folders(const std::string& home);

}  // namespace tallowmere::shell
