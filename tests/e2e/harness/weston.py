"""A stacking Wayland desktop inside the Wayland test desktop: weston, nested
in sway as one window, for what sway (a tiling compositor) never
does: maximizing a window.

weston runs on its Wayland backend as a client of sway, as the same
unprivileged user, and opens a socket of its own in sway's runtime folder. Its
desktop shell has no panel and a pure green background, so a screenshot tells
where weston's output shows a window. Keys reach it through sway's
virtual keyboard: sway gives them to its focused window (weston), weston to
its own focused window, after its own bindings (super+shift+m toggles the
focused window's maximized state).
"""

import os

from .procs import Proc, wait_until
from .wayland import NOBODY, client_env, screenshot

WESTON_CONFIG = """[core]
idle-time=0

[shell]
panel-position=none
background-color=0xff00ff00
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
"""

class Weston:
    """weston as one window in the given Sway; stop() ends it."""

    def __init__(self, sway, folder, name="weston-test", size=(1600, 1000)):
        self.sway = sway
        self.width, self.height = size
        self.folder = folder
        self.name = name
        self.socket = os.path.join(sway.runtime, name)
        self.proc = None

    def start(self, timeout=30):
        os.makedirs(self.folder, exist_ok=True)
        os.chmod(self.folder, 0o755)
        config = os.path.join(self.folder, "weston.ini")
        with open(config, "w") as f:
            f.write(WESTON_CONFIG)
        os.chmod(config, 0o644)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.sway.runtime,
            "WAYLAND_DISPLAY": self.sway.socket,
        }
        self.proc = Proc("weston", ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                    "weston", "--backend=wayland-backend.so", "--use-pixman",
                                    f"--width={self.width}", f"--height={self.height}",
                                    f"--socket={self.name}", f"--config={config}"],
                         env=env, log_path=os.path.join(self.folder, "weston.log"))
        # Ready once its desktop shell has drawn the background over the whole output.
        wait_until(lambda: self._alive() and self.shown() == "empty", timeout, "weston to show its background")

    def _alive(self):
        if not self.proc.alive():
            raise AssertionError("weston exited:\n" + self.proc.log_tail())
        return os.path.exists(self.socket)

    def env(self, base, runtime):
        """base for an app on this desktop (its runtime folder gets the socket)."""
        return client_env(base, self.socket, runtime)

    def shown(self):
        """What weston's output shows: "empty" (its background only),
        "covered" (no background left: a maximized window), or the (width,
        height) of the one window on it, title bar included and shadow not."""
        width, height, data = screenshot(client_env({}, self.sway.socket))
        background = _background_mask(data)
        rows = [background[y * width:(y + 1) * width] for y in range(height)]
        green_rows = [y for y, row in enumerate(rows) if 1 in row]
        if not green_rows:
            return "covered"
        top, bottom = green_rows[0], green_rows[-1]
        left = min(rows[y].find(1) for y in green_rows)
        right = max(rows[y].rfind(1) for y in green_rows)
        # Inside weston's output, what is not background is the window.
        window_rows = [y for y in range(top, bottom + 1) if 0 in rows[y][left:right + 1]]
        if not window_rows:
            return "empty"
        x0 = min(rows[y].find(0, left, right + 1) for y in window_rows)
        x1 = max(rows[y].rfind(0, left, right + 1) for y in window_rows)
        return (x1 - x0 + 1, window_rows[-1] - window_rows[0] + 1)

    def press(self, *chords):
        """Keys to weston's focused window (weston's own bindings first)."""
        self.sway.type(*chords)

    def stop(self):
        if self.proc:
            self.proc.stop()


def _channel_is(rgb, channel, low, high):
    """Per pixel 1 where the channel's value is in [low, high], else 0, as
    one big integer of one byte per pixel."""
    table = bytes(1 if low <= v <= high else 0 for v in range(256))
    return int.from_bytes(rgb[channel::3].translate(table), "big")


def _background_mask(rgb):
    """One byte per pixel, 1 where weston's green background shows, also
    under a window's shadow (green darkened towards black)."""
    mask = _channel_is(rgb, 0, 0, 8) & _channel_is(rgb, 1, 64, 255) & _channel_is(rgb, 2, 0, 8)
    return mask.to_bytes(len(rgb) // 3, "big")
