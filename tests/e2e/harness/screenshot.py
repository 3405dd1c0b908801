#!/usr/bin/python3
"""Saves the whole X screen ($DISPLAY) as a PNG file: screenshot.py FILE"""

import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402


def main():
    Gdk.init([])
    root = Gdk.get_default_root_window()
    if root is None:
        sys.exit("screenshot: no X display")
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    if pixbuf is None:
        sys.exit("screenshot: could not read the screen")
    pixbuf.savev(sys.argv[1], "png", [], [])


if __name__ == "__main__":
    main()
