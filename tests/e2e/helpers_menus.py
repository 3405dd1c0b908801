"""Helpers of the context-menu and permission tests: the app's pop-up menus
and dialogs, and the X clipboard."""

import subprocess

from harness.a11y import choose_menu_item
from harness.procs import wait_until

_READ_CLIPBOARD = r"""
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print(text if text is not None else "", end="")
"""


def clipboard_text(app):
    """The text on the desktop's clipboard, as another program reads it."""
    r = subprocess.run(["/usr/bin/python3", "-c", _READ_CLIPBOARD], env=app.env, capture_output=True, text=True,
                       timeout=15)
    assert r.returncode == 0, r.stderr
    return r.stdout


def open_context_menu(app, x=None, y=None):
    """Right-clicks at (x, y) of the window (its centre by default) and
    waits for the pop-up menu (a new viewable window of the app)."""
    before = set(app.x11.visible_windows(app.pid))
    app.x11.click(app.wid, x, y, button=3)
    return wait_until(lambda: (set(app.x11.visible_windows(app.pid)) - before or {None}).pop(), 15,
                      "the context menu")


def choose_named(app, menu, name):
    """Chooses the item of the open menu by its accessible name, through the
    accessibility tree (the app runs with A11yBus.app_env), and waits for the
    menu to close."""
    wait_until(lambda: choose_menu_item(app.env, app.pid, name), 15, f"the menu item {name!r}")
    wait_until(lambda: not app.x11.is_viewable(menu), 15, "the context menu to close")
