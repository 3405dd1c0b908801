"""The harness itself: the isolation, the stand-in origin and the recording
desktop services work as the app's tests rely on, independently of the app."""

import os
import subprocess

import dbus
import pytest

from harness.procs import Proc, wait_until

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
DOMAINS = os.environ.get("TM_E2E_DOMAINS", "").split()


def curl(*args):
    """curl (libcurl, the system CA bundle): (exit code, body)."""
    r = subprocess.run(["curl", "-sS", "--max-time", "10", *args], capture_output=True, text=True)
    return r.returncode, r.stdout


# -- isolation and TLS ------------------------------------------------------

def test_every_stand_in_host_is_served_over_tls_trusted_by_libcurl(origin):
    assert "tallowmere.test" in DOMAINS and "nottallowmere.test" in DOMAINS
    for host in DOMAINS:
        code, body = curl(f"https://{host}/__health")
        assert (code, body) == (0, "ok"), host


def test_only_the_test_ca_makes_the_certificate_trusted(origin):
    # The same request against a bundle without the test CA must fail the
    # certificate check: proof that verification is on and the CA does it.
    other_ca = "/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt"
    code, _ = curl("--cacert", other_ca, "https://tallowmere.test/__health")
    assert code == 60


@pytest.mark.parametrize("url,code", [
    ("https://down.test/", 7),          # mapped, nothing listening: connection refused
    ("https://example.com/", 6),        # not mapped: no resolver answers, nothing leaves
    ("https://1.1.1.1/", 7),            # no route out of the namespace
])
def test_nothing_outside_the_stand_in_is_reachable(origin, url, code):
    assert curl(url)[0] == code


def test_web_engine_trusts_the_test_ca_and_pages_report_what_they_see(world, origin, test_dir):
    since = origin.mark()
    page = Proc("webkit-page", ["/usr/bin/python3", os.path.join(FIXTURES, "webkit_page.py"),
                                "https://tallowmere.test/dashboard?frame=https://foreign.test/embedded",
                                "9.9.9"],
                env=world.env(), log_path=os.path.join(test_dir, "webkit.log"))
    try:
        top = origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"], 60, after=since,
                                     what="the top page's load report")["data"]
        assert top["href"] == "https://tallowmere.test/dashboard?frame=https://foreign.test/embedded"
        assert (top["hasMarker"], top["version"], top["versionType"]) == ("object", "9.9.9", "string")
        assert top["loadCount"] == 1
        assert top["title"] == "TM app tallowmere.test/dashboard"

        frame = origin.wait_for_report(lambda d: d["kind"] == "load" and not d["isTop"], 30, after=since,
                                       what="the frame's load report")
        assert frame["host"] == "foreign.test"
        assert frame["data"]["hasMarker"] == "undefined"   # the marker script is top-frame only

        # Commands reach the current top page only, and steer it.
        reply = origin.ask("report")
        assert reply["data"]["pageId"] == top["pageId"]
        origin.command("go", url="https://foreign.test/next")
        nxt = origin.wait_for_report(lambda d: d["kind"] == "load" and d["href"] == "https://foreign.test/next",
                                     30, after=since)
        assert nxt["host"] == "foreign.test" and nxt["data"]["hasMarker"] == "object"
        again = origin.ask("report")
        assert again["data"]["pageId"] == nxt["data"]["pageId"]
        assert "tls-error" not in page.log_tail()
    finally:
        page.stop()


# -- the stand-in origin ----------------------------------------------------

def test_pages_are_labelled_by_what_they_stand_for(origin):
    rows = [
        ("https://tallowmere.test/dashboard/today", "TM app tallowmere.test/dashboard/today"),
        ("https://tallowmere.test/dashboardx", "TM marketing tallowmere.test/dashboardx"),
        ("https://tallowmere.test/", "TM marketing tallowmere.test/"),
        ("https://deep.sub.tallowmere.test/desktop", "TM subdomain deep.sub.tallowmere.test/desktop"),
        ("https://nottallowmere.test/desktop", "TM foreign nottallowmere.test/desktop"),
        ("http://tallowmere.test/desktop", "TM app tallowmere.test/desktop"),
    ]
    for url, title in rows:
        status, _, body = origin.get(url)
        assert status == 200, url
        assert f"<title>{title}</title>" in body.decode(), url


def test_request_log_records_host_path_and_headers(origin):
    since = origin.mark()
    code, _ = curl("-A", "probe/1", "-H", "Accept: application/json", "https://www.foreign.test/pricing?a=1")
    assert code == 0
    [req] = origin.requests(since)
    assert (req["method"], req["host"], req["path"]) == ("GET", "www.foreign.test", "/pricing?a=1")
    assert (req["userAgent"], req["accept"]) == ("probe/1", "application/json")
    assert req["scheme"] == "https"
    since = origin.mark()
    assert curl("http://tallowmere.test/tasks")[0] == 0
    assert [(r["scheme"], r["path"]) for r in origin.requests(since)] == [("http", "/tasks")]


def test_feed_folder_and_status_overrides(origin):
    feed = '{"version": "0.2.0", "url": "https://tallowmere.test/downloads/pkg.tar.gz", "signature": "c2ln"}'
    origin.write_feed("latest.json", feed)
    origin.write_feed("pkg.tar.gz", b"\x1f\x8b" + bytes(range(256)) * 8)
    try:
        status, headers, body = origin.get("https://tallowmere.test/downloads/latest.json")
        assert (status, body.decode()) == (200, feed)
        assert headers["Content-Type"] == "application/json"

        for code in (204, 404, 500):
            origin.control("/downloads/latest.json", status=code)
            assert origin.get("https://tallowmere.test/downloads/latest.json")[0] == code
        origin.control("/downloads/latest.json")
        assert origin.get("https://tallowmere.test/downloads/latest.json")[0] == 200

        origin.control("/downloads/pkg.tar.gz", chunked=True)
        status, headers, body = origin.get("https://tallowmere.test/downloads/pkg.tar.gz")
        assert status == 200 and "Content-Length" not in headers
        assert body == b"\x1f\x8b" + bytes(range(256)) * 8
        origin.control("/downloads/pkg.tar.gz")

        assert origin.get("https://tallowmere.test/downloads/missing.json")[0] == 404
        assert origin.get("https://tallowmere.test/downloads/..%2Fhosts")[0] == 404
    finally:
        for name in ("latest.json", "pkg.tar.gz"):
            os.remove(os.path.join(origin.feed_dir, name))


def test_held_download_waits_for_release(origin):
    body = b"x" * 4096
    origin.write_feed("held.bin", body)
    origin.control("/downloads/held.bin", hold=True)
    fetch = subprocess.Popen(["curl", "-sS", "-N", "--max-time", "30", "-o", "-",
                              "https://tallowmere.test/downloads/held.bin"], stdout=subprocess.PIPE)
    try:
        # The first half arrives; the rest only after the release.
        first = fetch.stdout.read(2048)
        assert first == body[:2048] and fetch.poll() is None
        origin.release("/downloads/held.bin")
        rest = fetch.stdout.read()
        assert fetch.wait(timeout=10) == 0 and first + rest == body
    finally:
        if fetch.poll() is None:
            fetch.kill()
            fetch.wait()
        origin.control("/downloads/held.bin")
        os.remove(os.path.join(origin.feed_dir, "held.bin"))


def test_origin_can_be_stopped_for_offline_tests_and_started_again(origin):
    origin.stop()
    try:
        assert curl("https://tallowmere.test/__health")[0] == 7
    finally:
        origin.start()
    assert curl("https://tallowmere.test/__health") == (0, "ok")


# -- the recording desktop services -----------------------------------------

HANDED_OVER = [
    "https://foreign.test/x?y=1#z",
    "http://www.foreign.test/",
    "mailto:someone@example.test?subject=Hi",
    "tel:+15550100",
    "sms:+15550100",
]


@pytest.mark.parametrize("tool", [["gio", "open"], ["xdg-open"]])
def test_default_handler_records_every_handed_over_address(world, home, tool):
    env = world.env(home)
    for url in HANDED_OVER:
        r = subprocess.run(tool + [url], env=env, capture_output=True, text=True, timeout=20)
        assert r.returncode == 0, r.stderr
        wait_until(lambda: url in home.opened(), 10, f"{url} to reach the recorder")
    assert home.opened() == HANDED_OVER


def test_notification_server_records_notify_calls(world, bus):
    conn = dbus.bus.BusConnection(bus.address)
    try:
        server = conn.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
        iface = dbus.Interface(server, "org.freedesktop.Notifications")
        assert "body" in iface.GetCapabilities()
        assert iface.GetServerInformation()[3] == "1.2"
        before = len(bus.notifications())
        nid = iface.Notify("test.tallowmere.desktop", dbus.UInt32(0), "dialog-information", "Hello", "World",
                           dbus.Array([], signature="s"),
                           {"urgency": dbus.Byte(1), "sound-name": "message-new-instant"},
                           dbus.Int32(-1))
        rec = bus.notifications()[before]
        assert rec["id"] == nid
        assert (rec["app_name"], rec["app_icon"], rec["summary"], rec["body"]) == \
            ("test.tallowmere.desktop", "dialog-information", "Hello", "World")
        assert rec["hints"] == {"urgency": 1, "sound-name": "message-new-instant"}
    finally:
        conn.close()


def test_tray_host_finds_items_and_drives_their_menu(world, tray_host, test_dir):
    record = os.path.join(test_dir, "item.log")
    item_proc = Proc("fake-tray-item", ["/usr/bin/python3", os.path.join(FIXTURES, "fake_tray_item.py"), record],
                     env=world.env(), log_path=os.path.join(test_dir, "fake-item.out"))
    try:
        item = tray_host.item_of(item_proc.pid)
        props = item.props()
        assert props["ToolTip"][2] == "Fake" and props["ItemIsMenu"] is False
        assert props["IconPixmap"] == [[1, 1, bytes([255, 1, 2, 3])]]
        assert item.menu().entries() == [("standard", "Open", None), ("separator", None, None),
                                         ("standard", "Quit", None)]
        item.activate(3, 4)
        item.context_menu(5, 6)
        item.click("Open")
        item.click("Quit")
        assert item_proc.wait(10) == 0
        with open(record) as f:
            assert f.read().splitlines() == ["Activate 3 4", "ContextMenu 5 6", "clicked Open", "clicked Quit"]
        # The watcher forgets an item whose owner left the bus.
        wait_until(lambda: not [s for s, _ in tray_host.registered() if s == item.service], 10,
                   "the watcher to drop the item")
    finally:
        item_proc.stop()
