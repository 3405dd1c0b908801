/*
 * Maps key chords and mouse buttons to window shortcuts, keeping no state. Keydowns the page has
 * seen pass shortcut_after_page, which filters them and leaves the mapping to shortcut_for_key;
 * buttons have a mapping of their own.
 */
#include "shell/window_keys.h"

namespace tallowmere::shell {

namespace {

// The upper-case form comes from the ASCII distance, so lower must be a letter from 'a' to 'z':
// 'f' also accepts 'F'.
bool is_letter(const std::string& key, char lower) {
  return key.size() == 1 && (key[0] == lower || key[0] == static_cast<char>(lower - 'a' + 'A'));
}

}  // namespace

WindowShortcut shortcut_for_key(const KeyChord& chord) {
  if (chord.meta || chord.shift) return WindowShortcut::None;
  // Ctrl and Alt together enter neither this branch nor the next, and the F5 test rejects them
  // too.
  if (chord.ctrl && !chord.alt) {
    // Caps Lock gives the upper-case letter without Shift.
    if (is_letter(chord.key, 'f')) return WindowShortcut::Find;
    if (is_letter(chord.key, 'p')) return WindowShortcut::Print;
    return WindowShortcut::None;
  }
  if (chord.alt && !chord.ctrl) {
    if (chord.key == "ArrowLeft") return WindowShortcut::Back;
    if (chord.key == "ArrowRight") return WindowShortcut::Forward;
    return WindowShortcut::None;
  }
  if (!chord.ctrl && !chord.alt && chord.key == "F5") return WindowShortcut::Reload;
  return WindowShortcut::None;
}

WindowShortcut shortcut_after_page(const KeyChord& chord, bool trusted, bool default_prevented) {
  if (!trusted || default_prevented) return WindowShortcut::None;
  return shortcut_for_key(chord);
}

WindowShortcut shortcut_for_button(unsigned button) {
  if (button == 8) return WindowShortcut::Back;
  if (button == 9) return WindowShortcut::Forward;
  return WindowShortcut::None;
}

}  // namespace tallowmere::shell
