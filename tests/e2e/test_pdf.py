"""An inline PDF in the engine's viewer: the viewer's save keeps the document
through the app's downloads, byte for byte, in the download folder."""

import os

from harness.procs import wait_until
from helpers_navigation import LANDING, ORIGIN
from origin.pages import SAMPLE_PDF


def test_the_viewers_save_puts_the_same_bytes_in_downloads(app, origin, home, bus):
    app.wait_for_load(LANDING, timeout=30)
    origin.command("go", url=f"{ORIGIN}/_api/report.pdf")
    downloads = home.path("Downloads")

    def saved():
        # The viewer takes the keys once its document is shown: ask until it saves.
        if not os.path.isdir(downloads) or not os.listdir(downloads):
            app.click()
            app.key("ctrl+s")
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
