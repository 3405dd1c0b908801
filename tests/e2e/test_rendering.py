"""How the web view draws on a machine whose only GL is software: without the
engine's accelerated compositing, the same pixels as with it, and animation
frames still coming.

The test world has no GPU, so the app's own detection picks the software path.
A test build (TALLOWMERE_FAULT_INJECTION) takes the path from
TALLOWMERE_FAULT_GRAPHICS instead, which lets one test draw the same page both
ways, and says on stderr which path it took and the engine's resulting
hardware acceleration policy."""

import glob
import os
import re
import subprocess
import tempfile

import gi
import pytest

from conftest import app_binary
from harness.procs import wait_until
from helpers_chrome import first_landing
from helpers_faults import start_app

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

FORCE = "TALLOWMERE_FAULT_GRAPHICS"
SCREENSHOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness", "screenshot.py")
GRAPHICS_LINE = re.compile(r"tallowmere: graphics: (\S+) \(([^)]*)\), hardware acceleration policy (\S+)")

# A page of solid blocks in the places the engine composites differently:
# a rotated block on a layer of its own, a half-transparent one, one moved and
# scaled by a transform, a translucent block over another, and lines of text.
# Positions are in CSS pixels from the top left corner of the view.
FIXTURE_BLOCKS = {
    # id: (left, top, width, height, colour expected at its centre)
    "red": (40, 40, 400, 240, (220, 30, 30)),
    "green": (480, 40, 400, 240, (30, 160, 60)),
    # rgb(30, 60, 200) at opacity 0.5 over white.
    "blue": (920, 40, 400, 240, (142, 157, 227)),
    # Drawn at (40, 340) 200x120, then translated by (100, 50) and scaled by
    # 1.5 about its centre: centre (240, 450), 300x180.
    "purple": (40, 340, 200, 120, (120, 40, 160)),
}
FIXTURE = r"""
(function () {
  var style = document.createElement("style");
  style.textContent =
    "html, body { margin: 0; padding: 0; background: #ffffff; overflow: hidden; }" +
    "body > * { display: none; }" +
    "#fixture { display: block; }" +
    "#fixture > * { position: fixed; margin: 0; }" +
    "#red { left: 40px; top: 40px; width: 400px; height: 240px; background: rgb(220, 30, 30); }" +
    "#green { left: 480px; top: 40px; width: 400px; height: 240px; background: rgb(30, 160, 60);" +
    "  transform: rotate(8deg); will-change: transform; }" +
    "#blue { left: 920px; top: 40px; width: 400px; height: 240px; background: rgb(30, 60, 200);" +
    "  opacity: 0.5; will-change: opacity; }" +
    "#purple { left: 40px; top: 340px; width: 200px; height: 120px; background: rgb(120, 40, 160);" +
    "  transform: translate(100px, 50px) scale(1.5); }" +
    "#veil { left: 340px; top: 200px; width: 300px; height: 160px; background: rgb(250, 200, 0);" +
    "  opacity: 0.6; }" +
    "#words { left: 560px; top: 360px; width: 760px; font: 22px/1.4 sans-serif; color: #1c1917; }";
  document.head.appendChild(style);
  var box = document.createElement("div");
  box.id = "fixture";
  box.innerHTML = '<div id="red"></div><div id="green"></div><div id="blue"></div>' +
    '<div id="purple"></div><div id="veil"></div>' +
    '<p id="words">The quick brown fox jumps over the lazy dog. 0123456789<br>' +
    'Pack my box with five dozen liquor jugs &mdash; &Auml;&Ouml;&Uuml; &szlig; &euro;</p>';
  document.body.appendChild(box);
  return new Promise(function (done) {
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      done({width: innerWidth, height: innerHeight});
    }); });
  });
})()
"""

# Counts animation frames for a second of the page's own clock.
FRAME_RATE = r"""
new Promise(function (done) {
  var frames = 0, start = null;
  function tick(now) {
    if (start === null) { start = now; } else { frames += 1; }
    if (now - start >= 1000) { done({frames: frames, ms: now - start}); return; }
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
})
"""

# WebKit matches this media query only when it can draw 3D transforms, which
# it does only with accelerated compositing on: the page's own view of the
# engine's mode.
COMPOSITING_QUERY = "matchMedia('(-webkit-transform-3d)').matches"

# A pixel differs when one of its channels differs by more than this.
CHANNEL_TOLERANCE = 48
# The two drawings may differ in this many pixels (antialiased text and the
# rotated block's edges, drawn once by the compositor and once by the page's
# painter). The fixture's blocks cover more than 350,000 pixels, and each of
# them differs from white and from black by more than CHANNEL_TOLERANCE in at
# least one channel (the closest: the half-transparent blue, 113 from white in
# red), so a view left blank or black differs from a drawn one in at least
# 350,000 pixels, seventy times this bound; a missing block (the smallest, the
# veil, covers 48,000) is caught as well.
DIFFERENT_PIXELS_ALLOWED = 5000


def require_graphics_switch():
    with open(app_binary(), "rb") as f:
        if FORCE.encode() not in f.read():
            pytest.skip("the app was built without TALLOWMERE_FAULT_INJECTION")


def graphics_line(app):
    """(path, reason, policy) from the app's line on stderr."""
    m = wait_until(lambda: GRAPHICS_LINE.search(app.log()), 20, "the app to say how its web view draws")
    return m.group(1), m.group(2), m.group(3)


def evaluate(origin, code):
    reply = origin.ask("eval", code=code, timeout=30)["data"]
    assert "error" not in reply, reply
    return reply["value"]


class Shot:
    """The window's pixels (RGB rows) read from the X screen."""

    def __init__(self, env, geometry):
        x, y, self.width, self.height = geometry
        with tempfile.NamedTemporaryFile(suffix=".png") as png:
            r = subprocess.run(["/usr/bin/python3", SCREENSHOT, png.name], env=env, capture_output=True,
                               text=True, timeout=30)
            assert r.returncode == 0, r.stderr
            screen = GdkPixbuf.Pixbuf.new_from_file(png.name)
        n, stride, data = screen.get_n_channels(), screen.get_rowstride(), screen.get_pixels()
        self.rows = []
        for row in range(y, y + self.height):
            line = data[row * stride + x * n:row * stride + (x + self.width) * n]
            self.rows.append(line if n == 3 else bytes(b for i, b in enumerate(line) if i % 4 != 3))

    def pixel(self, x, y):
        line = self.rows[y]
        return tuple(line[x * 3:x * 3 + 3])

    def differing_pixels(self, other):
        assert (self.width, self.height) == (other.width, other.height)
        count = 0
        for mine, theirs in zip(self.rows, other.rows):
            if mine == theirs:
                continue
            for i in range(0, len(mine), 3):
                if (abs(mine[i] - theirs[i]) > CHANNEL_TOLERANCE or abs(mine[i + 1] - theirs[i + 1]) > CHANNEL_TOLERANCE
                        or abs(mine[i + 2] - theirs[i + 2]) > CHANNEL_TOLERANCE):
                    count += 1
        return count


def near(colour, expected, slack=12):
    return all(abs(a - b) <= slack for a, b in zip(colour, expected))


def draw_fixture(app, x11, origin):
    """Draws the fixture in the app's window and returns the settled shot."""
    view = evaluate(origin, FIXTURE)
    geometry = app.geometry()
    # The view fills the bottom of the window, under the menu bar.
    top = geometry[3] - view["height"]
    assert top >= 0 and view["width"] == geometry[2], (view, geometry)
    red_left, red_top, red_w, red_h, red = FIXTURE_BLOCKS["red"]
    red_centre = (red_left + red_w // 2, top + red_top + red_h // 2)
    env = dict(app.env)
    last = []

    def settled():
        shot = Shot(env, app.geometry())
        drawn = near(shot.pixel(*red_centre), red)
        same = bool(last) and last[-1].rows == shot.rows
        last.append(shot)
        return shot if drawn and same else None

    shot = wait_until(settled, 20, "the fixture to be drawn and settle", interval=0.2)
    return shot, top


def frame_rate(origin):
    measured = evaluate(origin, FRAME_RATE)
    return measured["frames"] * 1000.0 / measured["ms"]


def test_without_a_gpu_the_app_draws_without_accelerated_compositing(launcher, origin):
    require_graphics_switch()
    env = launcher.world.env(launcher.home)
    if glob.glob("/dev/dri/renderD*") or "LIBGL_ALWAYS_SOFTWARE" in env or "GALLIUM_DRIVER" in env:
        pytest.skip("this machine has a render node, or its environment chooses the GL")
    app = start_app(launcher)
    first_landing(app)
    assert graphics_line(app) == ("software", "no GPU render node", "never")
    assert evaluate(origin, COMPOSITING_QUERY) is False


def test_the_page_looks_and_animates_the_same_with_compositing_off_as_with_the_engine_default(
        launcher, origin, x11):
    require_graphics_switch()
    shots, top = {}, {}
    for path in ("software", "engine-default"):
        app = start_app(launcher, extra_env={FORCE: path})
        first_landing(app)
        chosen, reason, policy = graphics_line(app)
        assert (chosen, reason) == (path, f"forced by {FORCE}")
        # The page sees the engine's mode: compositing off draws no 3D.
        compositing = evaluate(origin, COMPOSITING_QUERY)
        if path == "software":
            assert (policy, compositing) == ("never", False)
        else:
            assert policy != "never" and compositing is True, policy
        shots[path], top[path] = draw_fixture(app, x11, origin)
        # Animation frames keep coming: a loose bound that a stopped
        # animation (a frame or two a second) fails, not a speed target.
        rate = frame_rate(origin)
        assert rate > 20, f"{path}: {rate:.1f} animation frames a second"
        app.stop()

    off, default = shots["software"], shots["engine-default"]
    assert top["software"] == top["engine-default"]
    for name, (left, block_top, w, h, colour) in FIXTURE_BLOCKS.items():
        centre = (left + w // 2, top["software"] + block_top + h // 2)
        if name == "purple":
            centre = (left + 100 + w // 2, top["software"] + block_top + 50 + h // 2)
        assert near(off.pixel(*centre), colour), (name, off.pixel(*centre))
        assert near(default.pixel(*centre), colour), (name, default.pixel(*centre))
    differing = off.differing_pixels(default)
    assert differing <= DIFFERENT_PIXELS_ALLOWED, f"{differing} pixels differ"


ENGINE_SWITCH = "WEBKIT_DISABLE_COMPOSITING_MODE"


def process_environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        entries = f.read().split(b"\0")
    return dict(e.decode(errors="replace").split("=", 1) for e in entries if b"=" in e)


def descendants(pid):
    """The processes below pid (children, grandchildren…)."""
    parents = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(stat.split("/")[2])] = int(fields[1])
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        children = [p for p, pp in parents.items() if pp == parent]
        found += children
        frontier += children
    return found


def web_process_environment(app):
    """The environment of the app's web content process: the engine starts it
    with the environment the app's own process has at that moment (what the
    program set for itself included), which /proc/<app>/environ, the block the
    app was started with, does not show."""
    def find():
        for pid in descendants(app.pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")
            except OSError:
                continue
            if command and command[0].endswith(b"WebKitWebProcess"):
                return process_environment(pid)
        return None
    return wait_until(find, 20, "the app's web process")


@pytest.mark.parametrize("path, switch", [("software", "1"), ("engine-default", None)])
def test_the_engine_switch_is_the_apps_own_on_the_software_path_and_a_program_it_opens_does_not_inherit_it(
        launcher, origin, home, path, switch):
    require_graphics_switch()
    app = start_app(launcher, extra_env={FORCE: path})
    first_landing(app)
    assert ENGINE_SWITCH not in process_environment(app.pid)  # the launcher did not set it
    assert web_process_environment(app).get(ENGINE_SWITCH) == switch
    origin.command("click", target="foreign")
    wait_until(lambda: "https://foreign.test/page" in home.opened(), 20, "the foreign page to reach the handler")
    handler = home.handler_environment()
    assert handler.get("HOME") == home.home  # the handler's real environment
    assert ENGINE_SWITCH not in handler
