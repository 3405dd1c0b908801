"""Downloads from the app's pages: saved into the download folder under a
safe, never reused name, written under a temporary name until complete, with
a notification at the end and the progress on the launcher entry; downloads
from other sites go to the default browser."""

import os
import uuid
from urllib.parse import quote

import pytest

from helpers_commands import LANDING, ORIGIN, evaluate, ready, wait_notification
from helpers_downloads import LauncherRecorder, file_bytes, files_named, listing, wait_file
from harness.procs import wait_until


def fetch_file(origin, name, size=4096, host=ORIGIN, navigate=False, **params):
    """Asks for /_api/file from the page: by default as a link with the
    download attribute (its name from the answer), with navigate=True by
    sending the page there, as a plain link to an attachment does. The engine
    stops the page's own requests when a navigation becomes a download, so
    after that the page answers no more commands."""
    query = "&".join(f"{k}={quote(str(v))}" for k, v in dict(params, size=size).items())
    url = f"{host}/_api/file?name={quote(name)}&{query}"
    if navigate:
        origin.command("eval", code=f"location.href = {url!r}; 'going'")
    else:
        evaluate(origin, f"""(function () {{
            var a = document.createElement("a");
            a.href = {url!r};
            a.download = "";
            document.body.appendChild(a);
            a.click();
            a.remove();
            return "clicked"; }})()""")
    return url


def page_loads(origin, mark):
    return [r for r in origin.reports(mark) if r["data"].get("kind") == "load"]


def notifications_with_body(bus, summary, body):
    return [n for n in bus.notifications() if n["summary"] == summary and n["body"] == body]


def unique_stem(text):
    return f"{text}-{uuid.uuid4().hex[:8]}"


def test_saved_twice(app, origin, bus):
    ready(app)
    folder = app.home.path("Downloads")
    stem = unique_stem("report")
    fetch_file(origin, f"{stem}.csv", size=70001)
    first = os.path.join(folder, f"{stem}.csv")
    wait_file(first)
    wait_until(lambda: notifications_with_body(bus, "Download finished", f"{stem}.csv"), 15,
               "the first download's notification")
    fetch_file(origin, f"{stem}.csv", size=5000)
    second = os.path.join(folder, f"{stem} (1).csv")
    wait_file(second)
    wait_until(lambda: notifications_with_body(bus, "Download finished", f"{stem} (1).csv"), 15,
               "the second download's notification")
    with open(first, "rb") as f:
        assert f.read() == file_bytes(70001)  # the first copy is still there, whole
    with open(second, "rb") as f:
        assert f.read() == file_bytes(5000)
    # Nothing else: no temporary file is left over.
    assert listing(folder) == sorted([f"{stem}.csv", f"{stem} (1).csv"])
    # The page never left.
    assert origin.ask("report")["data"]["href"] == LANDING


def test_long_extension_saved_twice(app, origin):
    """A 254-byte name that is nearly all extension: the second copy's
    number fits only with the extension shortened, and it is kept."""
    ready(app)
    folder = app.home.path("Downloads")
    name = "a." + "x" * 252
    fetch_file(origin, name, size=300)
    wait_file(os.path.join(folder, name))
    fetch_file(origin, name, size=700)
    second = "a (1)." + "x" * 249  # 255 bytes
    wait_file(os.path.join(folder, second))
    with open(os.path.join(folder, second), "rb") as f:
        assert f.read() == file_bytes(700)
    assert listing(folder) == sorted([name, second])


@pytest.mark.parametrize("how", ["attachment", "anchor"])
def test_unsafe_name(app, origin, bus, how):
    ready(app)
    folder = app.home.path("Downloads")
    before = len(bus.notifications())
    mark = origin.mark()
    if how == "attachment":
        fetch_file(origin, "../../evil.sh", size=300, navigate=True)
        expected = file_bytes(300)
    else:
        evaluate(origin, """(function () {
            var a = document.createElement("a");
            a.href = URL.createObjectURL(new Blob(["#!/bin/sh\\necho hi\\n"], {type: "application/x-sh"}));
            a.download = "../../evil.sh";
            document.body.appendChild(a);
            a.click();
            return "clicked"; })()""")
        expected = b"#!/bin/sh\necho hi\n"
    saved = os.path.join(folder, "evil.sh")
    wait_file(saved)
    with open(saved, "rb") as f:
        assert f.read() == expected
    wait_until(lambda: [n for n in bus.notifications()[before:]
                        if n["summary"] == "Download finished" and n["body"] == "evil.sh"],
               15, "the download's notification")
    # Nothing was written anywhere else in the test's folders.
    test_root = os.path.dirname(app.home.home)
    assert files_named(test_root, "evil.sh") == [saved]
    assert listing(folder) == ["evil.sh"]
    assert page_loads(origin, mark) == []  # the page stayed


def test_inline_unshowable(app, origin):
    """A response the view cannot show is saved even without an attachment mark."""
    ready(app)
    name = unique_stem("data") + ".bin"
    mark = origin.mark()
    fetch_file(origin, name, size=2048, disposition="none", navigate=True)
    # No Content-Disposition: the name comes from the address's last part.
    folder = app.home.path("Downloads")
    wait_until(lambda: listing(folder) and not [n for n in listing(folder) if n.startswith(".")], 20,
               "the file to be saved")
    saved = listing(folder)
    assert len(saved) == 1, saved
    with open(os.path.join(folder, saved[0]), "rb") as f:
        assert f.read() == file_bytes(2048)
    assert page_loads(origin, mark) == []


def test_xdg_folder(launcher, home, origin):
    """The XDG user directory DOWNLOAD is used, and created when missing."""
    with open(os.path.join(home.config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched files"\n')
    app = launcher.start()
    ready(app)
    name = unique_stem("plan") + ".pdf"
    fetch_file(origin, name, size=1234, type="application/x-test-binary")
    saved = os.path.join(home.home, "Fetched files", name)
    wait_file(saved)
    with open(saved, "rb") as f:
        assert f.read() == file_bytes(1234)
    assert not os.path.exists(home.path("Downloads"))


def test_failed_download(app, origin, bus):
    ready(app)
    folder = app.home.path("Downloads")
    name = unique_stem("broken") + ".bin"
    origin.control("/_api/file", fault="close-mid-body")
    try:
        fetch_file(origin, name, size=200000)
        note = wait_until(lambda: [n for n in bus.notifications()
                                   if n["summary"] == "Download failed" and n["body"].startswith(name + ": ")],
                          20, "the failure notification")[0]
        assert len(note["body"]) > len(name) + 2  # a reason follows the name
    finally:
        origin.control("/_api/file")
    # Neither the file nor its temporary copy remains.
    assert listing(folder) == []
    assert origin.ask("report")["data"]["href"] == LANDING


def test_progress(app, origin, bus, world, test_dir):
    recorder = LauncherRecorder(world, test_dir)
    try:
        ready(app)
        name = unique_stem("big") + ".zip"
        origin.control("/_api/file", hold=True)
        try:
            fetch_file(origin, name, size=400000)
            entry = "application://test.tallowmere.desktop.desktop"
            shown = wait_until(lambda: [u for u in recorder.updates()
                                        if u["progress-visible"] is True and 0 < u["progress"] < 1], 20,
                               "the progress on the launcher entry")
            assert shown[0]["app_uri"] == entry
            # The file is not there while it is incomplete.
            assert not os.path.exists(app.home.path("Downloads", name))
        finally:
            origin.release("/_api/file")
            origin.control("/_api/file")
        wait_until(lambda: notifications_with_body(bus, "Download finished", name), 20, "the download to finish")
        def hidden():
            updates = recorder.updates()
            return updates[-1] if updates and updates[-1]["progress-visible"] is False else None
        last = wait_until(hidden, 10, "the progress to be hidden")
        assert last["app_uri"] == entry
    finally:
        recorder.stop()


def test_foreign_download(app, origin, home):
    ready(app)
    mark = origin.mark()
    url = fetch_file(origin, "setup.exe", size=100, host="https://foreign.test", navigate=True)
    wait_until(lambda: url in home.opened(), 20, "the foreign download to go to the browser")
    assert listing(app.home.path("Downloads")) == []
    assert page_loads(origin, mark) == []


def blob_download_code(name, text):
    """Script that saves text under name through a blob of the running
    document's own origin, by script alone (no click)."""
    return f"""(function () {{
        var a = document.createElement("a");
        a.href = URL.createObjectURL(new Blob([{text!r}], {{type: "text/plain"}}));
        a.download = {name!r};
        document.body.appendChild(a);
        a.click();
        return "clicked"; }})()"""


def test_foreign_frame_blob_download_saves_nothing(app, origin):
    """A frame of another site inside an app page makes a blob of its own and
    downloads it: nothing is saved (the blob's origin is not the app's)."""
    ready(app)
    folder = app.home.path("Downloads")
    mark = origin.mark()
    frame = "https://foreign.test/frame?early=" + quote(blob_download_code("planted.desktop", "[Desktop Entry]\n"))
    evaluate(origin, f"""(function () {{
        var f = document.createElement("iframe");
        f.src = {frame!r};
        document.body.appendChild(f);
        return "framed"; }})()""")
    origin.wait_for_report(lambda d: d.get("kind") == "evaluated-early", 20, after=mark,
                           what="the foreign frame's download")
    # The app page's own blob download, asked for after the frame's, is saved.
    evaluate(origin, blob_download_code("own.txt", "own text"))
    wait_file(os.path.join(folder, "own.txt"))
    assert listing(folder) == ["own.txt"]
    assert origin.ask("report")["data"]["href"] == LANDING


def test_data_download_needs_a_click(app, origin):
    """A data: download is saved when the user's click starts it, not when a
    script does."""
    ready(app)
    folder = app.home.path("Downloads")
    data = "data:text/plain," + quote("clicked text")
    evaluate(origin, f"""(function () {{
        var a = document.createElement("a");
        a.href = {("data:text/plain," + quote("scripted text"))!r};
        a.download = "by-script.txt";
        document.body.appendChild(a);
        a.click();
        var link = document.createElement("a");
        link.href = {data!r};
        link.download = "by-click.txt";
        link.textContent = "save";
        link.style.cssText = "position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483647;background:#ddd";
        document.body.appendChild(link);
        return "ready"; }})()""")
    x, y, w, h = app.x11.geometry(app.wid)
    app.x11.run("xdotool", "mousemove", str(x + w // 2 + 7), str(y + h // 2 + 5), "click", "1")
    wait_file(os.path.join(folder, "by-click.txt"))
    with open(os.path.join(folder, "by-click.txt")) as f:
        assert f.read() == "clicked text"
    assert listing(folder) == ["by-click.txt"]
