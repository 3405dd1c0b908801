"""Permission prompts of the window: the dialog names the host and the
capability, a remembered denial answers later requests without a dialog, a
foreign frame is denied without one, and Reset Site Permissions forgets."""

import json
import os
import stat
import subprocess
from urllib.parse import quote

from harness.procs import wait_until
from helpers_menus import choose, open_context_menu
from helpers_navigation import LANDING, ORIGIN

LOCATE = ("new Promise(function (done) { navigator.geolocation.getCurrentPosition("
          "function () { done('position'); }, function (e) { done('error ' + e.code); }); })")
PROMPT = "tallowmere.test wants to use your location"


def dialogs(app, title):
    r = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid), "--name",
                        "^" + title + "$"], env=app.env, capture_output=True, text=True, timeout=15)
    return [int(w) for w in r.stdout.split()]


def reply_to(origin, cid, timeout=20):
    return origin.wait_for_report(lambda d: d.get("kind") == "reply" and d.get("command") == cid, timeout,
                                  what="the page's answer")["data"]


def on_page(app, origin, url):
    app.wait_for_load(LANDING, timeout=30)
    go(origin, url)


def go(origin, url):
    mark = origin.mark()
    origin.command("go", url=url)
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == url, 20, after=mark,
                           what=f"{url} to load")


def decisions_file(home):
    return home.path(".config", "test.tallowmere.desktop", "site-permissions.json")


def test_deny_remembered_then_reset(app, origin, home):
    on_page(app, origin, f"{ORIGIN}/tasks")
    cid = origin.command("eval", code=LOCATE)
    dialog = wait_until(lambda: (dialogs(app, PROMPT) or [None])[0], 20, "the permission prompt")
    app.x11.focus(dialog)
    app.x11.run("xdotool", "key", "alt+r", "alt+d")  # Remember this decision, Deny
    assert reply_to(origin, cid)["value"] == "error 1"  # PERMISSION_DENIED
    wait_until(lambda: dialogs(app, PROMPT) == [], 10, "the prompt to close")

    path = decisions_file(home)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    with open(path) as f:
        saved = json.load(f)
    assert saved["decisions"] == [{"origin": ORIGIN, "capability": "location", "allowed": False}]

    # Asked again from a new page (the engine keeps a page's own answer for
    # the page's life): denied at once, no dialog (one would hold the answer back).
    go(origin, f"{ORIGIN}/calendar")
    assert origin.ask("eval", code=LOCATE)["data"]["value"] == "error 1"
    assert dialogs(app, PROMPT) == []
    state = origin.ask("eval", code="navigator.permissions.query({name: 'geolocation'}).then(s => s.state)")
    assert state["data"]["value"] == "denied"

    # Reset Site Permissions: Back, (Forward disabled), Reload, Copy Page
    # Address, Open Page in Browser, Reset Site Permissions.
    menu = open_context_menu(app, 400, 500)
    choose(app, menu, 5)
    wait_until(lambda: json.load(open(path))["decisions"] == [], 10, "the decision to be forgotten")
    go(origin, f"{ORIGIN}/cases")
    cid = origin.command("eval", code=LOCATE)
    dialog = wait_until(lambda: (dialogs(app, PROMPT) or [None])[0], 20, "the prompt after the reset")
    app.x11.focus(dialog)
    app.x11.run("xdotool", "key", "Escape")  # closed: denied, nothing remembered
    assert reply_to(origin, cid)["value"] == "error 1"
    assert json.load(open(path))["decisions"] == []


def test_a_foreign_frame_is_denied_without_a_prompt(app, origin, home):
    frame = "https://foreign.test/embedded?eval=" + quote(LOCATE)
    mark = origin.mark()
    on_page(app, origin, f"{ORIGIN}/dashboard?frame=" + quote(frame, safe=""))
    answer = origin.wait_for_report(lambda d: d.get("kind") == "evaluated" and not d.get("isTop"), 20, after=mark,
                                    what="the frame's answer")["data"]
    assert answer["href"].startswith("https://foreign.test/embedded")
    assert answer["value"] == "error 1"
    assert dialogs(app, "tallowmere.test wants to use your location") == []
    assert dialogs(app, "foreign.test wants to use your location") == []
    assert not os.path.exists(decisions_file(home))
