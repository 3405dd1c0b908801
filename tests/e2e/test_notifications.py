"""Web notifications of the hosted app become native notifications: the page
bridge, the notification commands and what reaches the desktop's
notification server."""

import json
import os

import pytest

from harness.desktop import Bus
from harness.procs import wait_until
from helpers_commands import (IDENTIFIER, LANDING, ORIGIN, evaluate, go, notifications_titled, ready, unique,
                              wait_notification, wait_permission)
from helpers_faults import start_app


@pytest.mark.wayland
def test_notify_title_without_body(app, origin, bus):
    ready(app)
    title = unique("Hello")
    reply = origin.ask("notify", title=title)["data"]
    assert reply["ok"] is True, reply
    shown = wait_notification(bus, title)
    assert shown["body"] == ""
    assert shown["hints"].get("desktop-entry") == IDENTIFIER
    assert len(notifications_titled(bus, title)) == 1


def test_options_frozen_extra_keys_ignored(app, origin, bus):
    ready(app)
    title = unique("Hi")
    reply = origin.ask("notify", title=title,
                       options={"body": "There", "tag": "t-1", "data": {"n": 1}, "requireInteraction": True})["data"]
    assert reply["ok"] is True, reply
    assert reply["frozen"] is True
    assert reply["optionsTitle"] == title
    shown = wait_notification(bus, title)
    assert shown["body"] == "There"
    assert shown["hints"].get("desktop-entry") == IDENTIFIER


def test_wrongly_typed_option_dropped(app, origin, bus):
    ready(app)
    bad, good = unique("Bad"), unique("Good")
    reply = origin.ask("notify", title=bad, options={"body": 42})["data"]
    assert reply["ok"] is True, reply  # the constructor returns; the refusal is swallowed
    # The request was refused by the shell, not lost on the way: the same call
    # through the channel rejects with the reader's text.
    direct = evaluate(origin, 'window.__TM_IPC__.invoke("plugin:notification|notify", '
                              '{options: {title: "x", body: 42}})')
    assert direct.get("error") == "invalid notification options: `body`: invalid type: integer `42`, expected a string"
    # A later notification arrives; the bad one never did.
    origin.ask("notify", title=good)
    wait_notification(bus, good)
    assert notifications_titled(bus, bad) == []


def test_permission_granted_and_readonly(app, origin):
    ready(app)
    wait_permission(origin, "granted")
    reply = origin.ask("request_permission")["data"]
    assert (reply.get("result"), reply.get("permissionAfter")) == ("granted", "granted"), reply
    assigned = evaluate(origin, """(function () {
        try { Notification.permission = "denied"; return "assigned"; }
        catch (e) { return [e.name, e.message, Notification.permission]; } })()""")
    assert assigned["value"] == ["Error", "Readonly property", "granted"]


def test_subdomain_page_may_notify(app, origin, bus):
    ready(app)
    go(app, "https://app.tallowmere.test/dashboard")
    wait_permission(origin, "granted")
    title = unique("From a subdomain")
    origin.ask("notify", title=title)
    assert wait_notification(bus, title)["hints"].get("desktop-entry") == IDENTIFIER


def test_plain_http_page_refused(app, origin, bus):
    # A plain http page of the hosted site never loads in the window (the
    # command gate would refuse it as well, which its unit tests show): a
    # script's navigation there is dropped and the https page stays to notify.
    page = ready(app)
    mark = origin.mark()
    origin.command("go", url="http://tallowmere.test/desktop")
    allowed = unique("Over https")
    reply = origin.ask("notify", title=allowed)["data"]
    assert (reply["pageId"], reply["href"]) == (page["pageId"], page["href"])
    wait_notification(bus, allowed)
    assert [r for r in origin.requests(mark) if r["scheme"] == "http"] == []


def test_a_burst_of_notifications_arrives_whole_and_in_order(app, origin, bus):
    ready(app)
    prefix = unique("Burst")
    reply = evaluate(origin, "(function () { for (let i = 0; i < 50; i++) new Notification(%s + ' ' + i);"
                             " return 50; })()" % json.dumps(prefix))
    assert reply.get("value") == 50, reply
    arrived = lambda: [n["summary"] for n in bus.notifications() if n["summary"].startswith(prefix + " ")]
    wait_until(lambda: len(arrived()) >= 50, 30, "50 notifications")
    assert arrived() == [f"{prefix} {i}" for i in range(50)]
    # Every page notification offers the default action (a click leads back to the window).
    assert all(n["actions"][:1] == ["default"] for n in bus.notifications() if n["summary"].startswith(prefix + " "))


@pytest.fixture
def hung_notification_server(world, test_number):
    """A session bus of its own whose notification server records every call
    and never answers. Its folder has a short path: the bus socket is made there."""
    hung = Bus(os.path.join(world.run_dir, "hb", str(test_number)), hanging_notifications=True)
    os.makedirs(hung.run_dir, exist_ok=True)
    hung.start()
    yield hung
    hung.stop()


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def test_a_notification_server_that_never_answers_leaves_the_window_responsive(launcher, hung_notification_server):
    app = start_app(launcher, extra_env={"DBUS_SESSION_BUS_ADDRESS": hung_notification_server.address})
    ready(app)
    before = threads(app.pid)
    prefix = unique("Unanswered")
    reply = evaluate(app.origin, "(function () { for (let i = 0; i < 30; i++) new Notification(%s + ' ' + i);"
                                 " return 30; })()" % json.dumps(prefix))
    assert reply.get("value") == 30, reply
    sent = lambda: [n["summary"] for n in hung_notification_server.notifications()]
    wait_until(lambda: len(sent()) >= 5, 15, "the first notifications to reach the hung server")
    # The calls wait for the server; the window and the page do not.
    assert app.origin.ask("report")["data"]["href"] == LANDING
    app.request_close()
    app.wait_hidden(timeout=3)
    # No thread waits for the server: the count stays where it was.
    assert threads(app.pid) <= before + 2, (before, threads(app.pid))
    assert sent() == [f"{prefix} {i}" for i in range(len(sent()))]


# -- what a page may choose: icon, markup, length ------------------------------

def _events(origin, kind, title, after=0):
    return [r["data"] for r in origin.reports(after) if r["data"].get("kind") == kind and r["data"].get("title") == title]


def test_a_page_icon_reaches_the_desktop_only_as_pixels_from_an_app_host(app, origin, bus):
    ready(app)
    tag = unique("icon").split()[-1]
    cases = {
        "app host": ORIGIN + f"/_api/icon.png?w=40&h=20&t={tag}",
        "foreign host": f"https://foreign.test/_api/icon.png?t={tag}",
        "local file": "file:///etc/passwd",
        "too large": ORIGIN + f"/_api/icon.png?pad=600000&t={tag}",
        # An app host's answer that sends the fetch on to another site.
        "redirected": ORIGIN + f"/_api/moved-{tag}.png",
    }
    origin.control(f"/_api/moved-{tag}.png", redirect=f"https://foreign.test/_api/icon.png?t={tag}")
    titles = {name: unique(name) for name in cases}
    for name, icon in cases.items():
        assert origin.ask("notify", title=titles[name], options={"icon": icon})["data"]["ok"] is True
    shown = {name: wait_notification(bus, titles[name]) for name in cases}
    # Never the page's text: the app's own icon by its name.
    assert {name: n["app_icon"] for name, n in shown.items()} == {name: IDENTIFIER for name in cases}
    picture = shown["app host"]["hints"].get("image-data")
    assert picture is not None and (picture[0], picture[1], picture[3], picture[5]) == (40, 20, False, 3), picture
    assert picture[6] == {"bytes": picture[2] * 19 + 40 * 3}
    assert all("image-data" not in shown[name]["hints"]
               for name in ("foreign host", "local file", "too large", "redirected"))
    # The app fetched the app host's icon itself (not the web view); nothing
    # asked the foreign host.
    fetched = [r for r in origin.requests() if tag in r["path"]]
    assert [(r["host"], r["path"].split("?")[0]) for r in fetched if r["host"] == "foreign.test"] == []
    by_app = [r for r in fetched if r["path"] == "/_api/icon.png?w=40&h=20&t=" + tag]
    assert len(by_app) == 1 and by_app[0]["userAgent"].startswith("Tallowmere/"), by_app


def test_texts_are_cut_and_plain_for_a_server_without_markup(app, origin, bus):
    ready(app)
    long_title = unique("T" * 300)
    body = "<b>bold</b> & <a href='file:///etc/passwd'>link</a>"
    origin.ask("notify", title=long_title, options={"body": body + "x" * 3000})
    shown = wait_until(lambda: [n for n in bus.notifications() if n["summary"].startswith("T" * 200)
                                and n["summary"][-1] == "\u2026"], 15, "the long notification")[-1]
    assert len(shown["summary"]) == 256 and shown["summary"] == long_title[:255] + "\u2026"
    assert len(shown["body"]) == 2048 and shown["body"].startswith(body)


@pytest.fixture
def markup_notification_server(world, test_number):
    """A session bus of its own whose notification server reads markup in bodies."""
    server = Bus(os.path.join(world.run_dir, "mb", str(test_number)),
                 notification_capabilities=["body", "body-markup", "body-hyperlinks", "actions"])
    os.makedirs(server.run_dir, exist_ok=True)
    server.start()
    yield server
    server.stop()


def test_the_body_is_escaped_for_a_server_that_reads_markup(launcher, markup_notification_server):
    app = start_app(launcher, extra_env={"DBUS_SESSION_BUS_ADDRESS": markup_notification_server.address})
    ready(app)
    title = unique("Markup")
    app.origin.ask("notify", title=title, options={"body": "<a href=\"file:///etc/passwd\">x</a> & <b>y</b>"})
    shown = wait_notification(markup_notification_server, title)
    assert shown["body"] == "&lt;a href=&quot;file:///etc/passwd&quot;&gt;x&lt;/a&gt; &amp; &lt;b&gt;y&lt;/b&gt;"


# -- the page's Notification object and the click ------------------------------

# Makes a Notification kept as window.__tmNotes[NAME], whose events are
# reported as "note-event" (onclick, onshow through the handler properties,
# close and error through listeners), and returns what it reads back.
MAKE = """(function (name, title, options) {
  window.__tmNotes = window.__tmNotes || {};
  window.__tmClicks = window.__tmClicks || {};
  var n = new Notification(title, options);
  window.__tmNotes[name] = n;
  window.__tmClicks[name] = 0;
  // Each report goes on a request of its own, which may overtake another:
  // the page numbers them in the order it saw the events.
  function report(type) {
    window.__tmNoteSeq = (window.__tmNoteSeq || 0) + 1;
    tmReport("note-event", {note: name, type: type, title: title, seq: window.__tmNoteSeq});
  }
  n.onclick = function (e) {
    window.__tmClicks[name]++;
    report(e.type === "click" && e.target === n ? "click" : "wrong-event");
    if (options && options.onClickOpen) window.open(options.onClickOpen);
  };
  n.onshow = function () { report("show"); };
  n.addEventListener("close", function () { report("close"); });
  n.addEventListener("error", function () { report("error"); });
  var removed = function () { report("removed-listener"); };
  n.addEventListener("close", removed);
  n.removeEventListener("close", removed);
  return [n.title, n.body, n.tag, n.data === null ? null : n.data.n, n instanceof EventTarget];
})(%s, %s, %s)"""


def make(origin, name, title, **options):
    reply = evaluate(origin, MAKE % (json.dumps(name), json.dumps(title), json.dumps(options)))
    assert "error" not in reply, reply
    return reply["value"]


def note_events(origin, name, after=0):
    """The page's events of the notification `name`, in the order the page saw them."""
    seen = [r["data"] for r in origin.reports(after)
            if r["data"].get("kind") == "note-event" and r["data"].get("note") == name]
    return [d["type"] for d in sorted(seen, key=lambda d: d["seq"])]


def wait_event(origin, name, event, after=0, timeout=15):
    wait_until(lambda: event in note_events(origin, name, after), timeout, f"{event} on the page's {name}")


def roundtrip(origin):
    """Every report the page sent before this has reached the origin."""
    evaluate(origin, "1")


@pytest.mark.wayland
def test_a_click_shows_the_hidden_window_and_runs_onclick_once(app, origin, bus, x11):
    ready(app)
    mark = origin.mark()
    app.request_close()
    app.wait_hidden()
    title = unique("While hidden")
    name = title.split()[-1]
    assert make(origin, name, title, body="b", tag="t-" + name, data={"n": 7}) == [title, "b", "t-" + name, 7, True]
    shown = wait_notification(bus, title)
    assert shown["actions"][:1] == ["default"]
    wait_event(origin, name, "show", mark)
    assert not x11.is_viewable(app.wid)
    bus.invoke_action(shown["id"])
    app.wait_shown()
    focused = (lambda: x11.is_focused(app.wid)) if hasattr(x11, "is_focused") else \
        (lambda: x11.active_window() == app.wid)
    wait_until(focused, 15, "the window to have the focus")
    wait_event(origin, name, "click", mark)
    wait_event(origin, name, "close", mark)  # the server closes it after the click
    roundtrip(origin)
    assert note_events(origin, name, mark) == ["show", "click", "close"]
    assert evaluate(origin, f"window.__tmClicks[{json.dumps(name)}]")["value"] == 1


def test_the_page_reacts_to_the_click_by_opening_an_app_page(app, origin, bus):
    ready(app)
    mark = origin.mark()
    title = unique("Open the task")
    name = title.split()[-1]
    target = ORIGIN + "/tasks?from=" + name
    make(origin, name, title, onClickOpen=target)
    shown = wait_notification(bus, title)
    wait_event(origin, name, "show", mark)
    bus.invoke_action(shown["id"])
    app.wait_for_load(target)


def test_close_withdraws_the_notification_and_the_page_sees_no_error(app, origin, bus):
    ready(app)
    mark = origin.mark()
    title = unique("To close")
    name = title.split()[-1]
    make(origin, name, title)
    shown = wait_notification(bus, title)
    wait_event(origin, name, "show", mark)
    closed = evaluate(origin, f"(function (n) {{ n.close(); n.close(); return 'closed'; }})"
                              f"(window.__tmNotes[{json.dumps(name)}])")
    assert closed == {**closed, "value": "closed"} and "error" not in closed, closed
    wait_until(lambda: shown["id"] in bus.closed_notifications(), 15, "CloseNotification for it")
    wait_event(origin, name, "close", mark)
    roundtrip(origin)
    assert note_events(origin, name, mark) == ["show", "close"]
    assert bus.closed_notifications().count(shown["id"]) == 1


def test_a_notification_with_the_tag_of_one_shown_replaces_it(app, origin, bus):
    ready(app)
    mark = origin.mark()
    first, second = unique("First"), unique("Second")
    tag = "chat-" + first.split()[-1]
    make(origin, "first", first, tag=tag)
    wait_event(origin, "first", "show", mark)
    make(origin, "second", second, tag=tag)
    old, new = wait_notification(bus, first), wait_notification(bus, second)
    assert new["replaces_id"] == old["id"]
    wait_event(origin, "first", "close", mark)
    wait_event(origin, "second", "show", mark)
    # The desktop's notification is the second one now: a click reaches it.
    bus.invoke_action(new["id"])
    wait_event(origin, "second", "click", mark)
    roundtrip(origin)
    assert note_events(origin, "first", mark) == ["show", "close"]
    assert "click" not in note_events(origin, "first", mark)


def test_a_click_after_the_page_changed_reaches_no_page_but_brings_the_window(app, origin, bus):
    ready(app)
    mark = origin.mark()
    title = unique("Left behind")
    name = title.split()[-1]
    make(origin, name, title)
    shown = wait_notification(bus, title)
    wait_event(origin, name, "show", mark)
    # Another document, which makes a notification of the same number.
    go(app, ORIGIN + "/tasks")
    make(origin, name, unique("Newer"))
    wait_until(lambda: note_events(origin, name, mark).count("show") == 2, 15, "the newer one to show")
    app.request_close()
    app.wait_hidden()
    bus.invoke_action(shown["id"])
    app.wait_shown()
    roundtrip(origin)
    assert "click" not in note_events(origin, name, mark)
    assert evaluate(origin, f"window.__tmClicks[{json.dumps(name)}]")["value"] == 0
