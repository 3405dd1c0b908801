/*
 * Checks parse_accelerator from both sides: texts that must give an exact set of modifiers and a
 * key name, and texts that must be refused.
 */
#include "shell/gtk/accelerator.h"

#include <gtest/gtest.h>

namespace tallowmere::shell::gtk {
namespace {

// The four flags in expected stand for control, shift, alt and super, in that order, followed by
// the key name.
struct Row {
  const char* text;
  Accelerator expected;
};

TEST(AcceleratorTest, ReadsModifiersAndKeys) {
  const Row rows[] = {
      {"CmdOrCtrl+Shift+L", {true, true, false, false, "l"}},
      {"CommandOrControl+R", {true, false, false, false, "r"}},
      {"Ctrl+[", {true, false, false, false, "bracketleft"}},
      {"CmdOrCtrl+]", {true, false, false, false, "bracketright"}},
      {"Alt+F4", {false, false, true, false, "F4"}},
      {"shift+f12", {false, true, false, false, "F12"}},
      {"Ctrl+Alt+Delete", {true, false, true, false, "Delete"}},
      {"Super+Space", {false, false, false, true, "space"}},
      {"Ctrl++", {true, false, false, false, "plus"}},
      {"Ctrl+Plus", {true, false, false, false, "plus"}},
      {"CmdOrCtrl+5", {true, false, false, false, "5"}},
      {"Q", {false, false, false, false, "q"}},
      {"Ctrl+PageDown", {true, false, false, false, "Page_Down"}},
  };
  for (const auto& row : rows) {
    auto parsed = parse_accelerator(row.text);
    // The assertion ends the test on a failed parse, before the result is dereferenced below.
    ASSERT_TRUE(parsed) << row.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, row.expected) << row.text;
  }
}

TEST(AcceleratorTest, RefusesWhatNamesNoSingleKey) {
  // "Ctrl++" above names the plus key, but "Ctrl++L" has a further key after it and is refused.
  for (const char* text : {"", "Ctrl+", "Ctrl+Shift", "Hyper+L", "Ctrl+LL", "Ctrl+F0", "Ctrl+F25", "Ctrl++L", "+L"}) {
    EXPECT_FALSE(parse_accelerator(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tallowmere::shell::gtk
