/*
 * Turns a keysym into the press and release of the key that carries it, wrapped in the modifiers
 * asked for.
 */
#include "xtest_keys.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <vector>

namespace tallowmere::shell::gtk::testing {

void type_key(unsigned int keysym, bool control, bool shift) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  std::vector<KeyCode> held;
  if (control) held.push_back(XKeysymToKeycode(display, XK_Control_L));
  if (shift) held.push_back(XKeysymToKeycode(display, XK_Shift_L));
  for (KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
  // The code names only a key, so a shifted symbol needs `shift` set.
  KeyCode code = XKeysymToKeycode(display, keysym);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  // Xlib buffers requests; the flush sends them now.
  XFlush(display);
}

}  // namespace tallowmere::shell::gtk::testing
