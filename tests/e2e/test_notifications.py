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
    ready(app)
    go(app, "http://tallowmere.test/desktop")
    refused = unique("Over plain http")
    reply = origin.ask("notify", title=refused)["data"]
    assert reply["ok"] is True, reply  # the bridge swallows the refusal
    asked = origin.ask("request_permission")["data"]
    assert asked.get("error") == "Command plugin:notification|request_permission not allowed by ACL", asked
    direct = evaluate(origin, 'window.__TM_IPC__.invoke("plugin:notification|notify", {options: {title: "x"}})')
    assert direct.get("error") == "Command plugin:notification|notify not allowed by ACL"
    # The load-time query was refused too, so the permission stayed "default".
    assert origin.ask("report")["data"]["permission"] == "default"
    # Back on the hosted origin a notification arrives; the refused one never did.
    go(app, ORIGIN + "/tasks")
    allowed = unique("Over https")
    origin.ask("notify", title=allowed)
    wait_notification(bus, allowed)
    assert notifications_titled(bus, refused) == []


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
