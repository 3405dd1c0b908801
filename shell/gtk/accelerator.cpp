/*
 * Reads an accelerator text by cutting it at the plus signs and treating the last part as the key
 * and the earlier parts as modifiers. The plus key itself is recognised before the cutting, since
 * it is also the separator. key_name translates the key part, first by single character, then
 * through the table, then as a function key. The first part that cannot be read ends the parse
 * with an error that quotes the whole text.
 */
#include "shell/gtk/accelerator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace tallowmere::shell::gtk {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Named keys and punctuation, matched without regard to case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> kNamedKeys{{
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {"\\", "backslash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"-", "minus"},
    {"=", "equal"},
    {"`", "grave"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"printscreen", "Print"},
    {"numlock", "Num_Lock"},
    {"scrolllock", "Scroll_Lock"},
}};

// The GDK name of a key token, or an empty text when it names no key.
std::string key_name(std::string_view token) {
  if (token.size() == 1) {
    unsigned char c = static_cast<unsigned char>(token[0]);
    // Letters come out in lower case, so "L" and "l" give equal accelerators; Shift is expressed
    // by its own flag and not by the letter's case.
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    if (std::isdigit(c)) return std::string(token);
  }
  // Single punctuation characters arrive here too, as they are neither letters nor digits, and are
  // found in the table.
  std::string name = lower(token);
  for (const auto& [text, gdk] : kNamedKeys) {
    if (name == text) return std::string(gdk);
  }
  // Function keys F1..F24.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // The length check lets at most two digits through, so stoi cannot overflow. "F13" gives F13,
    // while "F0", "F05" and "F25" name no key.
    int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24 && name[1] != '0') return fmt::format("F{}", number);
  }
  return {};
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return fail("empty accelerator");
  // "Ctrl++" means Control and the plus key: a trailing "++" (or a lone "+")
  // holds the key, everything before it holds modifiers only.
  bool plus_key = text == "+" || (text.size() >= 2 && text.substr(text.size() - 2) == "++");
  // "Ctrl++" leaves the body "Ctrl"; "+" and "++" both leave it empty and mean the plus key
  // without modifiers.
  std::string_view body = plus_key ? text.substr(0, text.size() - (text.size() >= 2 ? 2 : 1)) : text;

  std::vector<std::string_view> tokens;
  // Splitting an empty body would produce one empty token, and the loop below would reject a lone
  // "+" as having an empty part.
  if (!(plus_key && body.empty())) {
    std::size_t start = 0;
    for (;;) {
      std::size_t plus = body.find('+', start);
      // A separator at the end still yields a last, empty token, so "Ctrl+" becomes "Ctrl" and ""
      // and is refused instead of passing as a text without a key.
      tokens.push_back(body.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }

  Accelerator accelerator;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    if (token.empty()) return fail(fmt::format("accelerator \"{}\": empty part", text));
    // With the plus key the tokens are modifiers throughout. Otherwise the last one must be a key,
    // so "Ctrl" alone fails as an unknown key, and "A+B" fails because "A" is no modifier.
    bool is_key = !plus_key && i + 1 == tokens.size();
    if (is_key) {
      std::string key = key_name(token);
      if (key.empty()) return fail(fmt::format("accelerator \"{}\": unknown key \"{}\"", text, token));
      accelerator.key = std::move(key);
      continue;
    }
    std::string word = lower(token);
    // Setting a flag twice changes nothing, so "Ctrl+Control+L" equals "Ctrl+L".
    if (word == "cmdorctrl" || word == "commandorcontrol" || word == "ctrl" || word == "control") {
      accelerator.control = true;
    } else if (word == "shift") {
      accelerator.shift = true;
    } else if (word == "alt" || word == "option") {
      accelerator.alt = true;
    } else if (word == "super" || word == "meta" || word == "cmd" || word == "command") {
      accelerator.super = true;
    } else {
      return fail(fmt::format("accelerator \"{}\": unknown modifier \"{}\"", text, token));
    }
  }
  // Set after the loop, so a bad modifier before the plus key has already been reported.
  if (plus_key) accelerator.key = "plus";
  return accelerator;
}

}  // namespace tallowmere::shell::gtk
