"""Looking at and driving windows on the test display (xdotool, wmctrl, xprop)."""

import re
import subprocess

from .procs import wait_until


class X11:
    session = "x11"

    def __init__(self, env):
        self.env = env

    def launch_env(self):
        """What a launcher adds to a program it starts: nothing on X11."""
        return {}

    def run(self, *argv, check=True, timeout=15):
        r = subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.strip()}")
        return r.stdout

    def visible_windows(self, pid):
        """Ids of the viewable top-level windows of process pid."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=self.env, capture_output=True, text=True, timeout=15)
        return [int(w) for w in r.stdout.split()]

    def wait_window(self, pid, timeout=20, alive=None):
        """The first viewable window of process pid, waiting at most timeout s."""
        def probe():
            if alive is not None and not alive():
                raise AssertionError(f"process {pid} ended before showing a window")
            wins = self.visible_windows(pid)
            return wins[0] if wins else None
        return wait_until(probe, timeout, f"a window of process {pid}", interval=0.05)

    def map_state(self, wid):
        out = self.run("xwininfo", "-id", str(wid), check=False)
        m = re.search(r"Map State: (\w+)", out)
        return m.group(1) if m else None

    def is_viewable(self, wid):
        return self.map_state(wid) == "IsViewable"

    def geometry(self, wid):
        """(x, y, width, height) of the window; the position is on the root."""
        out = self.run("xdotool", "getwindowgeometry", "--shell", str(wid))
        vals = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])

    def size(self, wid):
        return self.geometry(wid)[2:]

    def title(self, wid):
        return self.run("xdotool", "getwindowname", str(wid)).rstrip("\n")

    def prop(self, wid, name):
        return self.run("xprop", "-id", str(wid), name, check=False)

    def min_size_hint(self, wid):
        """The program's minimum size from WM_NORMAL_HINTS, or None."""
        m = re.search(r"minimum size: (\d+) by (\d+)", self.prop(wid, "WM_NORMAL_HINTS"))
        return (int(m.group(1)), int(m.group(2))) if m else None

    def request_size(self, wid, width, height):
        self.run("xdotool", "windowsize", str(wid), str(width), str(height))

    def request_close(self, wid):
        """A close request (WM_DELETE_WINDOW, sent by the window manager)."""
        self.run("wmctrl", "-i", "-c", hex(wid))

    def focus(self, wid):
        self.run("xdotool", "windowactivate", "--sync", str(wid), check=False)
        self.run("xdotool", "windowfocus", "--sync", str(wid))

    def key(self, wid, *keys):
        """Real (XTEST) key presses into the focused window, e.g. key(w, "ctrl+r")."""
        self.focus(wid)
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def click(self, wid, x=None, y=None, button=1):
        """A real click at (x, y) inside the window (its centre by default)."""
        _, _, w, h = self.geometry(wid)
        x = w // 2 if x is None else x
        y = h // 2 if y is None else y
        self.focus(wid)
        self.run("xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", str(button))

    def minimize(self, wid):
        self.run("xdotool", "windowminimize", "--sync", str(wid))

    def wm_state(self, wid):
        """The _NET_WM_STATE atoms of the window."""
        return set(re.findall(r"_NET_WM_STATE_\w+", self.prop(wid, "_NET_WM_STATE")))

    def active_window(self):
        out = self.run("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None
