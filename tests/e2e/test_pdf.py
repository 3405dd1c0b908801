"""An inline PDF in the engine's viewer: the viewer's save button keeps the
document through the app's downloads, byte for byte, in the download folder,
and its print button opens the system's print dialog."""

import os

from harness.procs import wait_until
from helpers_navigation import LANDING, ORIGIN
from origin.pages import SAMPLE_PDF
from test_printing import print_dialogs

# The viewer's toolbar (WebKitGTK 2.50's PDF.js) is 32 px high at the top of
# the view; in a view 1440 px wide its save and print buttons stand this far
# from the view's right edge.
TOOLBAR_MIDDLE = 16
SAVE_FROM_RIGHT = 52
PRINT_FROM_RIGHT = 82


def open_pdf(app, origin):
    """Opens the sample PDF inline; returns where the view starts in the window."""
    app.wait_for_load(LANDING, timeout=30)
    view = origin.ask("eval", code="({w: innerWidth, h: innerHeight})", timeout=30)["data"]["value"]
    _, _, width, height = app.geometry()
    assert view["w"] == width == 1440, (view, width)
    origin.command("go", url=f"{ORIGIN}/_api/report.pdf")
    return height - view["h"]


def viewer_button(app, top, from_right):
    _, _, width, _ = app.geometry()
    return width - from_right, top + TOOLBAR_MIDDLE


def test_the_viewers_save_button_puts_the_same_bytes_in_downloads(app, origin, home, bus):
    top = open_pdf(app, origin)
    downloads = home.path("Downloads")

    def saved():
        # The viewer's toolbar answers once its document is shown: press until it saves.
        if not os.path.isdir(downloads) or not os.listdir(downloads):
            app.click(*viewer_button(app, top, SAVE_FROM_RIGHT))
            return None
        names = [n for n in os.listdir(downloads) if not n.startswith(".")]
        return names or None

    names = wait_until(saved, 30, "the viewer's save to reach Downloads", interval=1)
    assert names == ["document.pdf"], names
    with open(os.path.join(downloads, names[0]), "rb") as f:
        assert f.read() == SAMPLE_PDF
    # Saved through the app's downloads: its notification, no temporary left.
    wait_until(lambda: [n for n in bus.notifications() if n["summary"] == "Download finished"
                        and n["body"] == "document.pdf"], 15, "the download notification")
    assert [n for n in os.listdir(downloads) if n.startswith(".")] == []


def test_the_viewers_print_button_opens_the_print_dialog(app, origin):
    top = open_pdf(app, origin)
    assert print_dialogs(app) == []

    def dialog():
        found = print_dialogs(app)
        if not found:
            app.click(*viewer_button(app, top, PRINT_FROM_RIGHT))
            return None
        return found[0]

    shown = wait_until(dialog, 30, "the print dialog", interval=1)
    assert shown != app.wid
    app.x11.focus(shown)
    app.x11.run("xdotool", "key", "Escape")
    wait_until(lambda: print_dialogs(app) == [], 15, "the print dialog to close")
    assert app.alive()
