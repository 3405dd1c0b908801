#!/usr/bin/python3
"""Runs the app against the stand-in origin inside tests/e2e/isolate, on the
host's X display when one is reachable, else on Xvfb with screenshots.

Usage (from scripts/demo): isolate demo.py APP_BINARY SCREENSHOT_PATH
"""

import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from harness.desktop import Bus, Display, Home, base_env  # noqa: E402
from harness.origin import Origin  # noqa: E402
from harness.procs import Proc  # noqa: E402
from harness.x11 import X11  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class HostDisplay:
    """The host's display, reached through the X11 socket folder that the
    launcher keeps in the private /tmp."""

    def __init__(self, name):
        self.name = name

    def env(self, base):
        env = dict(base)
        env["DISPLAY"] = self.name
        if os.environ.get("XAUTHORITY"):
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        return env

    def stop(self):
        pass


def host_display():
    name = os.environ.get("DISPLAY", "")
    m = re.fullmatch(r":(\d+)(\.\d+)?", name)
    if not m or not os.path.exists(f"/tmp/.X11-unix/X{m.group(1)}"):
        return None
    probe = subprocess.run(["xdpyinfo"], env=HostDisplay(name).env(base_env()), capture_output=True)
    return HostDisplay(name) if probe.returncode == 0 else None


def screenshot(env, path):
    r = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "screenshot.py"), path],
                       env=env, capture_output=True, text=True, timeout=30)
    return r.returncode == 0


def main():
    binary, shot = sys.argv[1], os.path.abspath(sys.argv[2])
    run = os.environ["TM_E2E_RUN"]
    origin = Origin(run, os.environ["TM_E2E_CERT"], os.environ["TM_E2E_KEY"], os.environ["TM_E2E_CA"])
    display = host_display()
    virtual = display is None
    bus = Bus(run)
    stopping = []
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    app = None
    try:
        origin.start()
        print("demo: stand-in origin on https://tallowmere.test (local, private network)")
        if virtual:
            display = Display(run)
            display.start()
            print(f"demo: no usable X display here; running on Xvfb {display.name}")
        else:
            print(f"demo: showing the window on the display {display.name}")
        bus.start()
        home = Home(os.path.join(run, "demo"), os.path.join(run, "rt"))
        env = home.env(bus.env(display.env(base_env())))
        app = Proc("tallowmere", [binary], env=env, cwd=home.home, stdout=None, stderr=None)
        x11 = X11(env)
        wid = None
        seen_loads, seen_opened, seen_notes = 0, 0, 0
        last_shot, shot_told = 0.0, False
        print("demo: the app is running; press Ctrl+C to stop")
        while not stopping:
            status = app.wait(0.5)
            if status is not None:
                print(f"demo: the app exited with status {status}")
                return status
            if wid is None:
                wins = x11.visible_windows(app.pid)
                if wins:
                    wid = wins[0]
                    print(f"demo: window mapped: \"{x11.title(wid)}\" {x11.size(wid)[0]}x{x11.size(wid)[1]}")
            loads = [r for r in origin.reports() if r["data"].get("kind") == "load" and r["data"].get("isTop")]
            for r in loads[seen_loads:]:
                print(f"demo: page loaded: {r['data']['href']}")
            seen_loads = len(loads)
            # The virtual screen is photographed every few seconds.
            if virtual and wid is not None and time.monotonic() - last_shot > 3:
                last_shot = time.monotonic()
                if screenshot(env, shot) and not shot_told:
                    shot_told = True
                    print(f"demo: screenshots of the virtual screen, renewed every 3 s: {shot}")
            opened = home.opened()
            for url in opened[seen_opened:]:
                print(f"demo: handed to the system's default handler: {url}")
            seen_opened = len(opened)
            notes = bus.notifications()
            for n in notes[seen_notes:]:
                print(f"demo: notification: {n['summary']!r} {n['body']!r}")
            seen_notes = len(notes)
        print("demo: stopping")
        return 0
    finally:
        if app:
            app.stop()
        bus.stop()
        if display:
            display.stop()
        origin.stop()


if __name__ == "__main__":
    sys.exit(main())
