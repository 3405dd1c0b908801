// Keys typed through XTEST, as a real keyboard types them: the X server sends
// them to the focused window (GTK ignores events merely sent to a window).
// Kept apart from the tests: X11's macros clash with GoogleTest's names.
#pragma once

namespace tallowmere::shell::gtk::testing {

void type_key(unsigned int keysym, bool control = false, bool shift = false);

}  // namespace tallowmere::shell::gtk::testing
