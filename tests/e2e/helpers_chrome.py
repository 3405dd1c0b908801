"""Helpers of the menu, tray, launch-at-login and window-state tests."""

import os
import subprocess

from harness.app import IDENTIFIER
from harness.procs import wait_until

ORIGIN = "https://tallowmere.test"
LANDING = ORIGIN + "/desktop"


def autostart_entry(home):
    """The XDG autostart entry the app writes when launch at login is on."""
    return os.path.join(home.config, "autostart", IDENTIFIER + ".desktop")


def window_state_file(home):
    return os.path.join(home.config, IDENTIFIER, ".window-state.json")


def first_landing(app, timeout=30):
    """The landing page's first load report (the window's first page)."""
    return app.wait_for_load(LANDING, timeout)


def wait_load_after(app, after_seq, href=None, timeout=20, what="a page load"):
    """The first top-level load report after after_seq (at href, if given)."""
    return app.origin.wait_for_report(
        lambda d: d.get("kind") == "load" and d.get("isTop") and (href is None or d.get("href") == href),
        timeout, after=after_seq, what=what)


def go(app, url, timeout=20):
    """Steers the current page to url and waits for it to load."""
    mark = app.origin.mark()
    app.origin.command("go", url=url)
    return wait_load_after(app, mark, url, timeout, f"{url} to load")


def toggle_state(tray, label):
    """The check mark of a tray menu entry as the tray host sees it (0 or 1)."""
    return tray.find(label).props.get("toggle-state")


def wait_toggle_state(tray, label, value, timeout=10):
    wait_until(lambda: toggle_state(tray, label) == value, timeout, f"the mark of {label!r} to be {value}")


class ReadOnlyMount:
    """A read-only file system over a folder for the duration of a with block
    (the tests run as root in a private mount namespace, where permission
    bits alone stop nothing)."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        os.makedirs(self.path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", self.path], check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", self.path], check=True)
        return False
