/*
 * Checks which window shortcut a key chord or mouse button stands for. shortcut_for_key looks at
 * the chord alone, shortcut_after_page also takes into account what the page did with the key, and
 * shortcut_for_button covers the mouse. Input that means nothing to the window gives None.
 */
#include "shell/window_keys.h"

#include <gtest/gtest.h>

namespace tallowmere::shell {
namespace {

// Modifiers go by position: ctrl, alt, shift, meta. chord("f", true, false, true) is Ctrl+Shift+F.
KeyChord chord(std::string key, bool ctrl = false, bool alt = false, bool shift = false, bool meta = false) {
  return KeyChord{std::move(key), ctrl, alt, shift, meta};
}

TEST(WindowKeys, ShortcutOfEachChord) {
  struct Row {
    KeyChord chord;
    WindowShortcut expected;
  };
  // Letter case is ignored but the Shift flag is not: Caps Lock sends "F" without Shift and still
  // finds, while Ctrl+Shift+F does nothing. The modifiers must match exactly, so
  // Ctrl+Alt+ArrowLeft is not Back.
  const Row rows[] = {
      {chord("f", true), WindowShortcut::Find},
      {chord("F", true), WindowShortcut::Find},  // Caps Lock
      {chord("p", true), WindowShortcut::Print},
      {chord("F5"), WindowShortcut::Reload},
      {chord("ArrowLeft", false, true), WindowShortcut::Back},
      {chord("ArrowRight", false, true), WindowShortcut::Forward},
      // Another modifier, or none where one is needed, is another key.
      {chord("f"), WindowShortcut::None},
      {chord("f", true, false, true), WindowShortcut::None},
      {chord("f", true, true), WindowShortcut::None},
      {chord("f", true, false, false, true), WindowShortcut::None},
      {chord("F5", true), WindowShortcut::None},
      {chord("F5", false, false, true), WindowShortcut::None},
      {chord("ArrowLeft"), WindowShortcut::None},
      {chord("ArrowLeft", true, true), WindowShortcut::None},
      {chord("ArrowLeft", false, true, true), WindowShortcut::None},
      {chord("ArrowUp", false, true), WindowShortcut::None},
      {chord("r", true), WindowShortcut::None},  // the menu bar's Reload, not a window shortcut
      {chord("ff", true), WindowShortcut::None},
      {chord("", true), WindowShortcut::None},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(shortcut_for_key(row.chord), row.expected)
        << "\"" << row.chord.key << "\" ctrl " << row.chord.ctrl << " alt " << row.chord.alt << " shift "
        << row.chord.shift << " meta " << row.chord.meta;
  }
}

TEST(WindowKeys, APageThatTookTheKeyKeepsIt) {
  const KeyChord find = chord("f", true);
  // The second argument says the key came from the user, the third that the page took it. The
  // shortcut survives only with true and false.
  EXPECT_EQ(shortcut_after_page(find, true, false), WindowShortcut::Find);
  EXPECT_EQ(shortcut_after_page(find, true, true), WindowShortcut::None);
  // A keydown the page dispatched itself is not the user's key.
  EXPECT_EQ(shortcut_after_page(find, false, false), WindowShortcut::None);
  // A chord without a shortcut stays None even when the page leaves it alone.
  EXPECT_EQ(shortcut_after_page(chord("x", true), true, false), WindowShortcut::None);
}

TEST(WindowKeys, MouseButtons) {
  EXPECT_EQ(shortcut_for_button(8), WindowShortcut::Back);
  EXPECT_EQ(shortcut_for_button(9), WindowShortcut::Forward);
  // Includes 7 and 10, the neighbours of the two mapped buttons, so a range that is one too wide
  // shows up.
  for (unsigned button : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 10u}) {
    EXPECT_EQ(shortcut_for_button(button), WindowShortcut::None) << button;
  }
}

}  // namespace
}  // namespace tallowmere::shell
