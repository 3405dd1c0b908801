// Accelerator texts such as "CmdOrCtrl+Shift+L" read into modifiers and a key
// named the way GDK names key values. Plain C++ so that it can be tested
// without a display.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace tallowmere::shell::gtk {

struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // a GDK key name: "l", "5", "bracketleft", "F5", "Return"
  bool operator==(const Accelerator&) const = default;
};

// Modifiers ("CmdOrCtrl", "CommandOrControl", "Ctrl", "Control", "Shift",
// "Alt", "Option", "Super", "Meta", "Cmd", "Command"; any case) joined by "+"
// and exactly one key at the end.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tallowmere::shell::gtk
