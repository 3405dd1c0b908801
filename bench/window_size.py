"""Reading and setting the size of a program's top-level window on the test
display (python3-xlib), so that every program shows the page at the same size."""

import select
import time

from Xlib import X, display
from Xlib.error import XError


class Windows:
    def __init__(self, display_name):
        self.d = display.Display(display_name)
        # A window may be gone by the time it is looked at: that shows as a
        # failed wait, not as an error printed from the X library.
        self.d.set_error_handler(lambda *args: None)

    def close(self):
        self.d.close()

    def size(self, wid):
        """(width, height) of the client window (its content, without the
        window manager's frame), or None when it is gone."""
        try:
            g = self.d.create_resource_object("window", wid).get_geometry()
        except XError:
            return None
        return g.width, g.height

    def resize(self, wid, width, height, timeout=10):
        """Asks for the client window to be width x height and waits for the
        ConfigureNotify that confirms it. Returns the seconds it took; raises
        when the window keeps another size for timeout seconds."""
        started = time.monotonic()
        win = self.d.create_resource_object("window", wid)
        # Selected before the request, so the confirmation cannot be missed.
        win.change_attributes(event_mask=X.StructureNotifyMask)
        self.d.sync()
        if self.size(wid) == (width, height):
            return 0.0
        # On a managed window the window manager gets this as a request and
        # answers with the ConfigureNotify (a real or a synthetic one).
        win.configure(width=width, height=height)
        self.d.flush()
        deadline = started + timeout
        seen = None
        while True:
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type == X.ConfigureNotify and ev.window.id == wid:
                    seen = (ev.width, ev.height)
                    if seen == (width, height):
                        return time.monotonic() - started
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"window {wid:#x} did not take the size {width}x{height} within "
                                   f"{timeout} s (last configured size: {seen}, now {self.size(wid)})")
            select.select([self.d.fileno()], [], [], left)

    def unmapped(self, wid):
        """Whether the client window is unmapped (hidden) or gone."""
        try:
            return self.d.create_resource_object("window", wid).get_attributes().map_state == X.IsUnmapped
        except XError:
            return True
