"""Helpers of the navigation, deep-link and single-instance tests."""

import json
import os
import subprocess

from harness.app import SOCKET
from harness.procs import wait_until

ORIGIN = "https://tallowmere.test"
LANDING = ORIGIN + "/desktop"

# Reads the window's pixels from the X server and finds the offline page's
# button: the longest horizontal run of its solid colour (#1c1917) in the
# middle of the window. Prints {"x": .., "y": .., "run": ..} relative to the
# window, or {} when there is none.
_FIND_BUTTON = r"""
import json, sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11
Gdk.init([])
# Read the window itself: its own coordinates are the ones clicks use.
window = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), int(sys.argv[1]))
w, h = window.get_width(), window.get_height()
pb = Gdk.pixbuf_get_from_window(window, 0, 0, w, h)
if pb is None:
    print("{}"); sys.exit(0)
data, stride, n = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()
best = None
for row in range(h // 4, 3 * h // 4):
    run = 0
    for col in range(w // 4, 3 * w // 4):
        i = row * stride + col * n
        if abs(data[i] - 0x1c) <= 2 and abs(data[i + 1] - 0x19) <= 2 and abs(data[i + 2] - 0x17) <= 2:
            run += 1
            if best is None or run > best[2]:
                best = (col - run // 2, row, run)
        else:
            run = 0
print(json.dumps({"x": best[0], "y": best[1], "run": best[2]} if best else {}))
"""


INK = (0x1C, 0x19, 0x17)


def button_in_pixels(width, height, data, stride, channels):
    """The offline page's button in an image of the window, as (x, y), or
    None: the longest horizontal run of the page's ink colour in the middle
    of the image, if it is at least 60 pixels long (text strokes are short)."""
    best = None
    for row in range(height // 4, 3 * height // 4):
        run = 0
        for col in range(width // 4, 3 * width // 4):
            i = row * stride + col * channels
            if all(abs(data[i + k] - INK[k]) <= 2 for k in range(3)):
                run += 1
                if best is None or run > best[2]:
                    best = (col - run // 2, row, run)
            else:
                run = 0
    return (best[0], best[1]) if best and best[2] >= 60 else None


def offline_button(env, wid):
    """Where the offline page's "Try again" button is inside the window, as
    (x, y), or None while the window shows something else. The button is the
    only solid block of the page's ink colour: text strokes are short."""
    r = subprocess.run(["/usr/bin/python3", "-c", _FIND_BUTTON, str(wid)],
                       env=env, capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise AssertionError("reading the window's pixels failed: " + r.stderr)
    found = json.loads(r.stdout or "{}")
    if found and found["run"] >= 60:
        return found["x"], found["y"]
    return None


def wait_offline_page(app, env, timeout=30):
    return wait_until(lambda: offline_button(env, app.wid), timeout, "the offline page")


def start_on_offline_page(launcher, origin, world, home):
    """Starts the app while the origin is down, waits for the offline page and
    brings the origin back; gives the app."""
    origin.stop()
    try:
        app = launcher.start()
        wait_offline_page(app, world.env(home))
    finally:
        origin.start()
    return app


def current_page(origin):
    """What the page in the window reports about itself now."""
    return origin.ask("report")["data"]


def wait_opened(home, address, timeout=20):
    wait_until(lambda: address in home.opened(), timeout, f"{address} to reach the default handler")


def activate(app, origin, target):
    """Activates the page's link or button `target` as the user would: focuses
    it and presses Enter (the user's gesture, in both desktop sessions)."""
    reply = origin.ask("focus", target=target)["data"]
    assert reply["found"], f"the page has no focusable {target!r}"
    app.key("Return")


def socket_exists():
    return os.path.exists(SOCKET)
