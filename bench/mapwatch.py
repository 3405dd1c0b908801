#!/usr/bin/python3
"""Reports every top-level client window that gets mapped on $DISPLAY.

Prints "ready" once it listens, then one JSON line per MapNotify of a window
that was created as a child of the root window (the program's own top-level
window, also after the window manager reparents it into a frame):

  {"wid": 12345, "pid": 678, "time": 1700000000.123456}

"time" is the wall clock (time.time()) when the event was read, so that it
compares with the exec time the driver records. "pid" is the window's
_NET_WM_PID (null when the window has none). The monitor blocks on the X
connection: it reacts to events, it does not poll.
"""

import json
import sys
import time

from Xlib import X, display
from Xlib.error import XError


def main():
    d = display.Display()
    # Windows may be gone by the time they are looked at; such errors are expected.
    d.set_error_handler(lambda *args: None)
    root = d.screen().root
    net_wm_pid = d.intern_atom("_NET_WM_PID")
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    print("ready", flush=True)
    seen = set()

    def window_pid(win):
        try:
            prop = win.get_full_property(net_wm_pid, X.AnyPropertyType)
        except XError:
            return None
        return int(prop.value[0]) if prop is not None and len(prop.value) else None

    def report(win, when):
        # Once per window: a window unmapped and mapped again (hidden, shown)
        # is not a new start. X reuses the ids of a client that left, so a
        # destroyed window's id is forgotten.
        if win.id in seen:
            return
        seen.add(win.id)
        print(json.dumps({"wid": win.id, "pid": window_pid(win), "time": when}), flush=True)

    while True:
        ev = d.next_event()
        when = time.time()
        if ev.type == X.CreateNotify and ev.parent == root and not ev.override:
            win = ev.window
            try:
                # Its own MapNotify arrives even after a reparent into a frame.
                win.change_attributes(event_mask=X.StructureNotifyMask)
                # Mapped before the selection took effect: report it now, late.
                if win.get_attributes().map_state != X.IsUnmapped:
                    report(win, time.time())
            except XError:
                continue
        elif ev.type == X.DestroyNotify:
            seen.discard(ev.window.id)
        elif ev.type == X.MapNotify and not ev.override:
            # The client window itself, not the window manager's frame.
            if ev.window == ev.event or ev.event == root:
                if window_pid(ev.window) is not None:
                    report(ev.window, when)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
