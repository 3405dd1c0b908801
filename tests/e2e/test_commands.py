"""Page commands seen from the page: what the command grant table admits and
refuses, the texts a refusal carries, the dialog component's page script, and
that an embedded frame of another site cannot reach the command channel."""

import json
from urllib.parse import quote

from helpers_commands import ORIGIN, evaluate, notifications_titled, ready, unique, wait_notification

# Commands of every other component the shell has, and one that does not exist.
REFUSED = [
    ("plugin:window|close", {}),
    ("plugin:core:window|set_size", {"width": 10, "height": 10}),
    ("plugin:dialog|message", {"message": "x"}),
    ("plugin:updater|check", {}),
    ("plugin:autostart|enable", {}),
    ("plugin:window-state|save_window_state", {"flags": 63}),
    ("plugin:deep-link|get_current", {}),
    ("plugin:notification|unknown", {}),
    ("plugin:notification|Notify", {"options": {"title": "x"}}),
]

UNIMPLEMENTED = ["batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                 "get_pending", "list_channels", "permission_state", "register_action_types",
                 "register_listener", "remove_active", "show"]


def invoke(origin, command, args):
    return evaluate(origin, f"window.__TM_IPC__.invoke({json.dumps(command)}, {json.dumps(args)})")


def test_only_notification_commands_admitted(app, origin, x11):
    ready(app)
    for command, args in REFUSED:
        reply = invoke(origin, command, args)
        assert reply.get("error") == f"Command {command} not allowed by ACL", (command, reply)
    for name in UNIMPLEMENTED:
        reply = invoke(origin, f"plugin:notification|{name}", {})
        assert reply.get("error") == f"Command {name} not found", (name, reply)
    assert invoke(origin, "plugin:notification|is_permission_granted", {}).get("value") is True
    assert invoke(origin, "plugin:notification|request_permission", {}).get("value") == "granted"
    # The refused window command did nothing: the window is still there.
    assert app.alive() and x11.is_viewable(app.wid)


def test_alert_silent_confirm_rejects(app, origin, x11):
    ready(app)
    windows = x11.visible_windows(app.pid)
    # An engine dialog would block the script until answered; the reply comes
    # only if alert returned at once.
    alerted = evaluate(origin, 'String(alert("Hello from the page"))', timeout=15)
    assert alerted.get("value") == "undefined", alerted
    confirmed = evaluate(origin, 'confirm("Sure?")', timeout=15)
    assert confirmed.get("error") == "Command plugin:dialog|confirm not allowed by ACL", confirmed
    assert x11.visible_windows(app.pid) == windows
    # The page goes on working.
    assert origin.ask("report")["data"]["isTop"] is True


FRAME_PROBE = """(function () {
  var r = {};
  r.ownChannel = typeof window.__TM_IPC__;
  try { r.topChannel = typeof window.top.__TM_IPC__; } catch (e) { r.topChannel = "blocked " + e.name; }
  try { r.topDocument = typeof window.top.document; } catch (e) { r.topDocument = "blocked " + e.name; }
  var handlers = window.webkit && window.webkit.messageHandlers;
  r.handler = typeof (handlers && handlers.tm_command);
  r.bridge = typeof Notification === "function" && Object.getOwnPropertyDescriptor(Notification, "permission")
      && typeof Object.getOwnPropertyDescriptor(Notification, "permission").set === "function";
  try { new Notification(%s); r.constructed = true; } catch (e) { r.constructed = "threw " + e.name; }
  return r;
})()"""


def test_foreign_frame_has_no_channel(app, origin, bus):
    ready(app)
    frame_title = unique("From the frame")
    frame = "https://foreign.test/embedded?eval=" + quote(FRAME_PROBE % json.dumps(frame_title), safe="")
    top = f"{ORIGIN}/dashboard?frame=" + quote(frame, safe="")
    mark = origin.mark()
    origin.command("go", url=top)
    probe = origin.wait_for_report(lambda d: d.get("kind") == "evaluated" and not d.get("isTop"), 30, after=mark,
                                   what="the frame's probe")
    assert probe["host"] == "foreign.test"
    seen = probe["data"].get("value")
    assert seen is not None, probe["data"]
    assert seen["ownChannel"] == "undefined"
    assert seen["topChannel"].startswith("blocked"), seen
    assert seen["topDocument"].startswith("blocked"), seen
    assert seen["handler"] == "undefined"
    assert seen["bridge"] is False, "the bridge is for the top frame only"
    # The top page of the same load has the channel and may notify; once its
    # notification has arrived, the frame's attempt is known not to have.
    page = origin.ask("report")["data"]
    assert page["href"] == top
    assert evaluate(origin, "typeof window.__TM_IPC__")["value"] == "object"
    sentinel = unique("From the top page")
    origin.ask("notify", title=sentinel)
    wait_notification(bus, sentinel)
    assert notifications_titled(bus, frame_title) == []
