"""The Wayland test desktop: sway on its headless backend, and looking at and
driving its windows (swaymsg for the window tree, focus and close requests,
a virtual keyboard for keys, grim for pixels).

sway refuses to run as root, so it runs as the unprivileged user nobody with a
runtime folder of its own. The app's web process is sandboxed and reaches the
compositor only as $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY with a relative name, so
the compositor's socket is hard-linked into each app's runtime folder.

A window is named by the process that owns it (its pid): the compositor gives
a window a new container id every time it is mapped again, and the app has one
main window. Its other windows (dialogs) are found by title.
"""

import json
import os
import re
import subprocess

from .activation import activation_token
from .desktop import _read_line as read_line
from .procs import Proc, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))

NOBODY = 65534

SWAY_CONFIG = """output HEADLESS-1 mode {size}
default_border none
default_floating_border none
# Every window floats, as on a stacking desktop: the size the app asks for applies.
for_window [app_id=".*"] floating enable
# A window that asks to be activated with a valid token gets the focus.
focus_on_window_activation focus
"""


class Sway:
    """sway with one headless output of the given size; the counterpart of Display."""

    def __init__(self, run_dir, size="1920x1200"):
        self.run_dir = run_dir
        self.size = size
        self.folder = os.path.join(run_dir, "sway")
        self.runtime = os.path.join(self.folder, "rt")
        self.proc = None
        self.keyboard = None
        self.socket = None  # absolute path of the compositor's socket
        self.ipc = None     # sway's IPC socket (SWAYSOCK)

    def start(self, timeout=30):
        os.makedirs(self.runtime, exist_ok=True)
        os.chmod(self.folder, 0o755)
        os.chown(self.runtime, NOBODY, NOBODY)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(size=self.size))
        os.chmod(config, 0o644)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime,
            "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
        }
        self.proc = Proc("sway", ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                  "sway", "-c", config],
                         env=env, log_path=os.path.join(self.run_dir, "sway.log"))
        wait_until(self._sockets, timeout, "sway to open its sockets")
        wait_until(lambda: self._ipc_answers(), timeout, "sway to answer on its IPC socket")
        # The headless seat has no keyboard of its own: one virtual keyboard
        # with the US layout stays for the whole session (see keyboard.py).
        self.keyboard = Proc("keyboard", ["/usr/bin/python3", os.path.join(HERE, "keyboard.py"), self.socket],
                             env=self.env(os.environ), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             log_path=os.path.join(self.run_dir, "keyboard.log"))
        self._keyboard_says("ready", timeout)

    def _keyboard_says(self, word, timeout):
        line = read_line(self.keyboard.popen.stdout, timeout, f"the virtual keyboard to say {word}")
        if line != word:
            raise AssertionError(f"the virtual keyboard said {line!r}:\n" + self.keyboard.log_tail())

    def type(self, *chords, timeout=15):
        """Types the chords (e.g. "ctrl+r") into the focused window; returns
        once the compositor has passed them on."""
        self.keyboard.popen.stdin.write((" ".join(chords) + "\n").encode())
        self.keyboard.popen.stdin.flush()
        self._keyboard_says("done", timeout)

    def _sockets(self):
        if not self.proc.alive():
            raise AssertionError("sway exited:\n" + self.proc.log_tail())
        names = os.listdir(self.runtime)
        display = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
        ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
        if not display or not ipc:
            return False
        self.socket = os.path.join(self.runtime, display[0])
        self.ipc = os.path.join(self.runtime, ipc[0])
        return True

    def _ipc_answers(self):
        r = subprocess.run(["swaymsg", "-s", self.ipc, "-t", "get_outputs"], capture_output=True, text=True)
        return r.returncode == 0 and "HEADLESS" in r.stdout

    def env(self, base, runtime=None):
        """base for a client of the compositor. With runtime (an app's runtime
        folder) the socket is linked there under its own name and named
        relatively; otherwise by its absolute path (tools that run unsandboxed)."""
        env = client_env(base, self.socket, runtime)
        env["SWAYSOCK"] = self.ipc
        return env

    def stop(self):
        for p in (self.keyboard, self.proc):
            if p:
                p.stop()


def _views(node):
    """Every application window in a (sub)tree of sway's layout."""
    if node.get("pid") is not None and node.get("type") in ("con", "floating_con"):
        yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from _views(child)


class Wayland:
    """Windows of the Wayland test desktop, with the methods the tests use on
    X11 (see harness/x11.py). A window id here is the owning process's pid."""

    session = "wayland"

    def __init__(self, env, sway):
        self.env = env
        self.sway = sway

    def run(self, *argv, check=True, timeout=15):
        r = subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.strip()} {r.stdout.strip()}")
        return r.stdout

    def swaymsg(self, *command, check=True):
        return self.run("swaymsg", "-s", self.sway.ipc, *command, check=check)

    def views(self, pid=None):
        tree = json.loads(self.swaymsg("-t", "get_tree"))
        return [v for v in _views(tree) if pid is None or v["pid"] == pid]

    def main_view(self, pid):
        """The process's largest window (its main window; dialogs are smaller), or None."""
        views = self.views(pid)
        if not views:
            return None
        return max(views, key=lambda v: v["rect"]["width"] * v["rect"]["height"])

    def visible_windows(self, pid):
        return [v["id"] for v in self.views(pid) if v.get("visible")]

    def wait_window(self, pid, timeout=20, alive=None):
        def probe():
            if alive is not None and not alive():
                raise AssertionError(f"process {pid} ended before showing a window")
            view = self.main_view(pid)
            return pid if view and view.get("visible") else None
        return wait_until(probe, timeout, f"a window of process {pid}", interval=0.05)

    def is_viewable(self, wid):
        view = self.main_view(wid)
        return bool(view and view.get("visible"))

    def geometry(self, wid):
        """(x, y, width, height) of the window on the output."""
        view = self.main_view(wid)
        if view is None:
            raise AssertionError(f"process {wid} has no window")
        r = view["rect"]
        return r["x"], r["y"], r["width"], r["height"]

    def size(self, wid):
        return self.geometry(wid)[2:]

    def title(self, wid):
        view = self.main_view(wid)
        return view["name"] if view else None

    def app_id(self, wid):
        view = self.main_view(wid)
        return view.get("app_id") if view else None

    def is_focused(self, wid):
        view = self.main_view(wid)
        return bool(view and view.get("focused"))

    def focused_view(self):
        found = [v for v in self.views() if v.get("focused")]
        return found[0] if found else None

    def focus(self, wid):
        view = self.main_view(wid)
        if view is None:
            raise AssertionError(f"process {wid} has no window to focus")
        self.swaymsg(f"[con_id={view['id']}]", "focus")
        wait_until(lambda: self.is_focused(wid), 10, f"the window of process {wid} to have the focus")

    def key(self, wid, *keys):
        """Key presses into the window, e.g. key(pid, "ctrl+r"), through a
        virtual keyboard (the compositor sends them to the focused window)."""
        self.focus(wid)
        self.sway.type(*keys)

    def press(self, *keys):
        """Key presses into whatever window has the focus."""
        self.sway.type(*keys)

    def request_close(self, wid):
        """A close request (xdg_toplevel.close, sent by the compositor)."""
        view = self.main_view(wid)
        if view is None:
            raise AssertionError(f"process {wid} has no window to close")
        self.swaymsg(f"[con_id={view['id']}]", "kill")

    def windows_titled(self, pid, title):
        return [v for v in self.views(pid) if v.get("name") == title and v.get("visible")]

    def pixels(self, wid):
        """(width, height, RGB bytes) of what the window shows."""
        x, y, w, h = self.geometry(wid)
        return screenshot(self.env, f"{x},{y} {w}x{h}")

    def activation_token(self, app_id=None):
        """A fresh activation token from the compositor, as a launcher gets one."""
        return activation_token(self.sway.socket, app_id)

    def launch_env(self):
        """What a launcher adds to a program it starts: an activation token."""
        return {"XDG_ACTIVATION_TOKEN": self.activation_token()}


def client_env(base, socket, runtime=None):
    """base for a client of the compositor listening at socket. With runtime
    (an app's runtime folder) the socket is hard-linked there under its own
    name and named relatively, as the sandboxed web process needs; otherwise
    it is named by its absolute path (tools that run unsandboxed)."""
    env = dict(base)
    env.pop("DISPLAY", None)
    if runtime:
        name = os.path.basename(socket)
        link = os.path.join(runtime, name)
        if not os.path.exists(link):
            os.link(socket, link)
        env["WAYLAND_DISPLAY"] = name
    else:
        env["WAYLAND_DISPLAY"] = socket
    return env


def screenshot(env, geometry=None):
    """(width, height, RGB bytes) of the compositor's output in env, or of the
    region "x,y wxh" of it."""
    region = ["-g", geometry] if geometry else []
    r = subprocess.run(["grim", *region, "-t", "ppm", "-"], env=env, capture_output=True, timeout=30)
    if r.returncode != 0:
        raise AssertionError("grim failed: " + r.stderr.decode(errors="replace"))
    return parse_ppm(r.stdout)


def parse_ppm(data):
    """(width, height, pixel bytes) of a binary PPM (P6, maximum 255)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1  # the single whitespace byte after the maximum value
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"unexpected image format {fields[0]!r} {fields[3]!r}")
    return int(fields[1]), int(fields[2]), data[pos:]
