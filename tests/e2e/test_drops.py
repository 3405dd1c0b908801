"""Files dropped on the window reach the page (HTML drag and drop); a drop
the page does not take never sends the view to the file's address."""

import json
import os
import select
import subprocess
import time
import urllib.parse

import pytest

from helpers_commands import LANDING, evaluate, ready
from harness.procs import Proc, wait_until

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
SERVICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "services")

# Installs drop handlers that report the dropped files' names and contents.
# Reports go by beacon: a page whose window has started to load the next
# one can still send those, but no longer fetch.
TAKE_DROPS = """(function () {
  document.addEventListener("dragover", function (e) { e.preventDefault(); });
  document.addEventListener("drop", function (e) {
    e.preventDefault();
    var files = Array.prototype.slice.call(e.dataTransfer.files);
    Promise.all(files.map(function (f) { return f.text(); })).then(function (texts) {
      navigator.sendBeacon("/__report", JSON.stringify(
        {kind: "drop", names: files.map(function (f) { return f.name; }), texts: texts,
         types: Array.prototype.slice.call(e.dataTransfer.types)}));
    });
  });
  return "ready";
})()"""


@pytest.fixture
def drag_file(world, home, test_dir):
    """Starts a window that drags the file made by make(path) at path; gives
    the process, stopped after the test."""
    started = []

    def start(name, make):
        path = os.path.join(test_dir, name)
        make(path)
        proc = Proc("drag-source", ["/usr/bin/python3", os.path.join(FIXTURES, "drag_source.py"), path],
                    env=world.env(home), log_path=os.path.join(test_dir, "drag-source.log"),
                    stdout=subprocess.PIPE)
        started.append(proc)
        line = proc.popen.stdout.readline().decode().strip()
        assert line == "ready", proc.log_tail()
        return proc

    yield start
    for proc in started:
        proc.stop()


def write_notes(path):
    with open(path, "w") as f:
        f.write("dropped text\n")


def write_sparse_65_mib(path):
    # 65 MiB by its size, nothing on the disk.
    with open(path, "wb") as f:
        f.truncate(65 * 1024 * 1024)


@pytest.fixture
def drag_source(drag_file):
    return drag_file("notes.txt", write_notes)


@pytest.fixture
def big_drag_source(drag_file):
    return drag_file("big.bin", write_sparse_65_mib)


def drag_onto(app, source_pid):
    """Drags from the source window's middle to the app window's middle with
    real (XTEST) pointer input."""
    x11 = app.x11
    source = x11.wait_window(source_pid, 15)
    sx, sy, sw, sh = x11.geometry(source)
    ax, ay, aw, ah = x11.geometry(app.wid)
    x11.run("xdotool", "mousemove", "--sync", str(sx + sw // 2), str(sy + sh // 2))
    x11.run("xdotool", "mousedown", "1")
    # A drag starts after the pointer moved a few pixels with the button held.
    tx, ty = ax + aw // 2, ay + ah // 2
    steps = 12
    for i in range(1, steps + 1):
        x = sx + sw // 2 + (tx - sx - sw // 2) * i // steps
        y = sy + sh // 2 + (ty - sy - sh // 2) * i // steps
        x11.run("xdotool", "mousemove", "--sync", str(x), str(y))
        time.sleep(0.05)  # pointer motion paced like a hand; not a wait for a result
    x11.run("xdotool", "mouseup", "1")


def wait_for_drag_end(source, timeout=20):
    """Waits until the drag source reports its drag over: by then the app has
    finished the drop, whoever took it."""
    deadline = time.monotonic() + timeout
    stream = source.popen.stdout
    while True:
        left = deadline - time.monotonic()
        assert left > 0, "the drag never ended\n" + source.log_tail()
        readable, _, _ = select.select([stream], [], [], left)
        if readable:
            line = stream.readline().decode().strip()
            assert line, "the drag source ended\n" + source.log_tail()
            if line == "drag-end":
                return


def drop_on_a_taking_page(app, origin, source):
    """Drops the source's file on a page that takes drops; gives the mark
    before the drop and the page's drop report."""
    ready(app)
    assert evaluate(origin, TAKE_DROPS)["value"] == "ready"
    mark = origin.mark()
    drag_onto(app, source.pid)
    report = origin.wait_for_report(lambda d: d.get("kind") == "drop", 20, after=mark, what="the page's drop report")
    return mark, report


def test_page_takes_drop(app, origin, drag_source):
    mark, report = drop_on_a_taking_page(app, origin, drag_source)
    # As in a browser: the files, and no path of the machine.
    assert report["data"]["types"] == ["Files"]
    # The page took it: nothing navigated.
    assert [r for r in origin.reports(mark) if r["data"].get("kind") == "load"] == []
    assert origin.ask("report")["data"]["href"] == LANDING


def test_dropped_file_contents(app, origin, drag_source):
    mark, report = drop_on_a_taking_page(app, origin, drag_source)
    assert report["data"]["names"] == ["notes.txt"]
    assert report["data"]["texts"] == ["dropped text\n"]


def test_a_drop_above_the_size_limit_reaches_the_page_without_its_files(app, origin, big_drag_source):
    mark, report = drop_on_a_taking_page(app, origin, big_drag_source)
    assert report["data"]["names"] == []
    assert origin.ask("report")["data"]["href"] == LANDING


# Notes that a drag reached the page without taking it (nothing is cancelled).
WATCH_DRAGS = """(function () {
  var seen = false;
  document.addEventListener("dragenter", function () {
    if (seen) return;
    seen = true;
    navigator.sendBeacon("/__report", JSON.stringify({kind: "drag-seen"}));
  });
  return "watching";
})()"""


# A page that does not take drops. The shell hands a small file's drop to the
# page, which leaves it; a drop above the size limit is the engine's own,
# whose answer to a drop nobody took is to open the file: the navigation
# policy refuses file addresses. Either way the page stays.
@pytest.mark.parametrize("name, make", [("notes.txt", write_notes), ("big.bin", write_sparse_65_mib)],
                         ids=["handed-to-the-page", "left-to-the-engine"])
def test_unhandled_drop(app, origin, drag_file, name, make):
    source = drag_file(name, make)
    ready(app)
    assert evaluate(origin, WATCH_DRAGS)["value"] == "watching"
    mark = origin.mark()
    drag_onto(app, source.pid)
    origin.wait_for_report(lambda d: d.get("kind") == "drag-seen", 20, after=mark, what="the drag over the page")
    wait_for_drag_end(source)
    page = origin.ask("report")["data"]
    assert page["href"] == LANDING
    assert [r for r in origin.reports(mark) if r["data"].get("kind") == "load"] == []


def make_untouched_secret(path):
    """A file whose access time lies before its modification time: any read
    of it moves the access time (relatime updates it in that case)."""
    with open(path, "w") as f:
        f.write("client secret\n")
    os.utime(path, (1_000_000_000, 1_500_000_000))


def access_time(path):
    return os.stat(path).st_atime_ns


# The page drags by itself: an element over the whole viewport whose drag
# names a file of the machine, as a page that wants to read it would.
OWN_DRAG = """(function (uri) {
  var handle = document.createElement("div");
  handle.draggable = true;
  handle.style.cssText = "position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483647;background:#eee";
  handle.addEventListener("dragstart", function (e) {
    e.dataTransfer.setData("text/uri-list", uri + "\\r\\n");
    e.dataTransfer.setData("text/plain", uri);
    fetch("/__report", {method: "POST", body: JSON.stringify({kind: "own-drag-start"})});
  });
  document.body.appendChild(handle);
  return "ready";
})(%s)"""


def drag_within(app, dx=160, dy=120):
    """Drags with real pointer input from the middle of the app's window to a
    point dx, dy away, inside the same window."""
    x11 = app.x11
    ax, ay, aw, ah = x11.geometry(app.wid)
    sx, sy = ax + aw // 2, ay + ah // 2
    # Without --sync: the pointer may be there already (where the last drag
    # ended), and a synced move to where it is never returns.
    x11.run("xdotool", "mousemove", str(sx), str(sy))
    x11.run("xdotool", "mousedown", "1")
    steps = 12
    for i in range(1, steps + 1):
        x11.run("xdotool", "mousemove", "--sync", str(sx + dx * i // steps), str(sy + dy * i // steps))
        time.sleep(0.05)  # pointer motion paced like a hand; not a wait for a result
    x11.run("xdotool", "mouseup", "1")


def test_a_drag_the_page_starts_itself_yields_no_file(app, origin, home, test_dir):
    secret = os.path.join(home.home, "id_rsa")
    make_untouched_secret(secret)
    before = access_time(secret)
    ready(app)
    assert evaluate(origin, TAKE_DROPS)["value"] == "ready"
    assert evaluate(origin, OWN_DRAG % json.dumps("file://" + secret))["value"] == "ready"
    mark = origin.mark()
    drag_within(app)
    origin.wait_for_report(lambda d: d.get("kind") == "own-drag-start", 20, after=mark, what="the page's own drag")
    report = origin.wait_for_report(lambda d: d.get("kind") == "drop", 20, after=mark, what="the page's drop report")
    # The page gets its own drag's text back, as in a browser, but no file.
    assert report["data"]["names"] == []
    assert report["data"]["texts"] == []
    assert "Files" not in report["data"]["types"]
    assert access_time(secret) == before
    assert origin.ask("report")["data"]["href"] == LANDING


def test_a_file_from_another_program_is_read(app, origin, drag_file):
    # The counterpart of the test above: the same kind of file, dragged in
    # from another program, is read (its access time moves) and delivered.
    source = drag_file("notes.txt", make_untouched_secret)
    path = source.popen.args[-1]
    before = access_time(path)
    mark, report = drop_on_a_taking_page(app, origin, source)
    assert report["data"]["texts"] == ["client secret\n"]
    assert access_time(path) != before


def test_a_drop_on_a_page_of_another_site_delivers_nothing(app, origin, home, drag_file):
    source = drag_file("notes.txt", make_untouched_secret)
    path = source.popen.args[-1]
    before = access_time(path)
    ready(app)
    # A foreign page stays in the window while the way back to the app page
    # (the bounce-back's load of the landing page) is held at the origin; by
    # then the web view's address is already the app page's. The page's drop
    # handlers are in place before it loads (it polls no commands while the
    # next load is pending).
    origin.control("/desktop", fault="hold-headers")
    try:
        mark = origin.mark()
        foreign = "https://foreign.test/page?early=" + urllib.parse.quote(TAKE_DROPS + ";" + WATCH_DRAGS)
        origin.command("go", url=foreign)
        origin.wait_for_report(lambda d: d.get("kind") == "evaluated-early", 20, after=mark,
                               what="the foreign page's handlers")
        wait_until(lambda: [r for r in origin.requests(mark) if r.get("path") == "/desktop"], 20,
                   "the bounce-back's request for the landing page")
        drops = origin.mark()
        drag_onto(app, source.pid)
        origin.wait_for_report(lambda d: d.get("kind") == "drag-seen", 20, after=drops, what="the drag over the page")
        wait_for_drag_end(source)
    finally:
        origin.release("/desktop")
        origin.control("/desktop")
    # Back on the app page: by then whatever the drop started has run.
    origin.wait_for_report(lambda d: d.get("kind") == "load" and d.get("href") == LANDING, 20, after=mark,
                           what="the way back to the app page")
    ready(app)
    foreign_drops = [r for r in origin.reports(drops) if r["data"].get("kind") == "drop"]
    assert [r for r in foreign_drops if r["data"]["names"]] == []
    assert access_time(path) == before


@pytest.fixture
def file_transfer_portal(world, test_dir):
    """Starts the stand-in File Transfer portal, which answers every transfer
    with the given paths; gives the file its calls are recorded in."""
    started = []

    def start(paths):
        record = os.path.join(test_dir, "portal-calls.jsonl")
        proc = Proc("file-transfer-portal",
                    ["/usr/bin/python3", os.path.join(SERVICES, "file_transfer_portal.py"), record, *paths],
                    env=world.bus.env(os.environ), log_path=os.path.join(test_dir, "portal.log"),
                    stdout=subprocess.PIPE)
        started.append(proc)
        line = proc.popen.stdout.readline().decode().strip()
        assert line == "ready", proc.log_tail()
        return record

    yield start
    env = world.bus.env(os.environ)
    for proc in started:
        proc.stop()
    # Gone from the bus before the next test's drag source looks for it.
    wait_until(lambda: "boolean true" not in subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.portal.Documents"],
        env=env, capture_output=True, text=True, timeout=15).stdout, 15, "the stand-in portal to leave the bus")


def test_the_portal_list_is_used_when_the_drag_offers_one(app, origin, drag_file, file_transfer_portal, test_dir):
    """With the portal on the bus, GTK's drag source registers its file there
    and offers the portal's key beside the uri-list; the portal's list is the
    one read (here it names another file than the uri-list does)."""
    shared = os.path.join(test_dir, "shared.txt")
    with open(shared, "w") as f:
        f.write("from the portal\n")
    record = file_transfer_portal([shared])
    source = drag_file("decoy.txt", write_notes)
    mark, report = drop_on_a_taking_page(app, origin, source)
    assert report["data"]["names"] == ["shared.txt"]
    assert report["data"]["texts"] == ["from the portal\n"]
    with open(record) as f:
        calls = [json.loads(line) for line in f]
    assert {"call": "RetrieveFiles", "key": "transfer-1"} in calls
