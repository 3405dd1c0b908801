// The window's own shortcuts and mouse buttons (find, print, reload, back,
// forward), outside the menu bar, and when a key reaches them: a key the page
// took (its keydown's default prevented) stays the page's alone, as in a
// browser. Pure: the backend builds the chord from its key event and asks.
#pragma once

#include <string>

namespace tallowmere::shell {

enum class WindowShortcut { None, Find, Print, Reload, Back, Forward };

// A key press as the page's keydown event names it: `key` is the DOM key
// value ("f", "F5", "ArrowLeft").
struct KeyChord {
  std::string key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
};

// The shortcut a chord stands for: Ctrl+F find, Ctrl+P print, F5 reload,
// Alt+Left back, Alt+Right forward; any other modifier makes it none.
WindowShortcut shortcut_for_key(const KeyChord& chord);

// What a keydown the page saw leads to: its shortcut, unless the page
// prevented its default or the event was not the user's (a synthetic event
// a page dispatched itself).
WindowShortcut shortcut_after_page(const KeyChord& chord, bool trusted, bool default_prevented);

// The mouse's back (8) and forward (9) buttons.
WindowShortcut shortcut_for_button(unsigned button);

}  // namespace tallowmere::shell
