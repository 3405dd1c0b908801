"""Permission prompts of the window, read and answered through the
accessibility tree: the dialog names the host and the capability, a
remembered denial answers later requests without a dialog, Allow gives the
page the device (a live microphone track from the test's own sound server),
a foreign frame is denied without a dialog, and Reset Site Permissions forgets."""

import json
import os
import stat
from urllib.parse import quote

import pytest

from harness.a11y import A11yBus, check, dialog, focus, press, wait_dialog
from helpers_a11y import a11y  # noqa: F401  (the fixture)
from harness.procs import Proc, wait_until
from helpers_menus import choose_named, open_context_menu
from helpers_navigation import LANDING, ORIGIN

LOCATE = ("new Promise(function (done) { navigator.geolocation.getCurrentPosition("
          "function () { done('position'); }, function (e) { done('error ' + e.code); }); })")
# The page's answer: the number of audio tracks and the first one's state, or
# the error's name. The tracks are stopped at once (the source stays free).
LISTEN = ("navigator.mediaDevices.getUserMedia({audio: true}).then(function (s) {"
          " var t = s.getAudioTracks(); var r = 'stream ' + t.length + ' ' + (t.length ? t[0].readyState : '');"
          " s.getTracks().forEach(function (x) { x.stop(); }); return r; },"
          " function (e) { return 'error ' + e.name; })")

REMEMBER = "Remember this decision"


class Capability:
    def __init__(self, key, request, denied, query):
        self.key, self.request, self.denied, self.query = key, request, denied, query

    def prompt(self, host="tallowmere.test"):
        return f"{host} wants to use your {self.key}"

    def __repr__(self):
        return self.key


# key (the prompt's and the decisions file's name), the page's request, its
# answer when denied, the Permissions API name.
LOCATION = Capability("location", LOCATE, "error 1", "geolocation")  # PERMISSION_DENIED
MICROPHONE = Capability("microphone", LISTEN, "error NotAllowedError", "microphone")
CAPABILITIES = [LOCATION, MICROPHONE]


@pytest.fixture
def sound(world, home, test_dir):
    """A sound server of the app's own user session, in the app's runtime
    folder, whose one source is silent: the stand-in microphone."""
    socket = os.path.join(home.runtime, "pulse", "native")
    os.makedirs(os.path.dirname(socket), mode=0o700, exist_ok=True)
    server = Proc("pulseaudio", [
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
        "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
        "-L", "module-null-source source_name=tm_microphone", "-L", "module-null-sink"
    ], env=world.env(home), log_path=os.path.join(test_dir, "pulseaudio.log"))

    def listening():
        if not server.alive():
            raise AssertionError("pulseaudio exited:\n" + server.log_tail())
        return os.path.exists(socket)

    wait_until(listening, 20, "the sound server's socket")
    yield server
    server.stop()


@pytest.fixture
def app(launcher, a11y, sound):
    """The app, its widgets on the accessibility bus, the sound server up."""
    return launcher.start(env=A11yBus.app_env(launcher.world.env(launcher.home)))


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


def decisions(home):
    with open(decisions_file(home)) as f:
        return json.load(f)["decisions"]


def prompt_shown(app, title):
    """The prompt as a screen reader reads it."""
    return wait_dialog(app.env, app.pid, title, timeout=20)


def tick_remember(app, title):
    assert check(app.env, app.pid, title, REMEMBER)
    wait_until(lambda: (dialog(app.env, app.pid, title) or {}).get("checks", {}).get(REMEMBER), 10,
               "the check box to be checked")


def answer(app, title, button, remember=False):
    if remember:
        tick_remember(app, title)
    assert press(app.env, app.pid, title, button)
    wait_until(lambda: dialog(app.env, app.pid, title) is None, 15, "the prompt to close")


@pytest.mark.parametrize("capability", CAPABILITIES, ids=repr)
def test_deny_remembered_then_reset(app, origin, home, capability):
    title = capability.prompt()
    on_page(app, origin, f"{ORIGIN}/tasks")
    cid = origin.command("eval", code=capability.request)
    seen = prompt_shown(app, title)
    assert title in seen["texts"]
    assert {"Allow", "Deny"} <= set(seen["buttons"])
    assert seen["checks"] == {REMEMBER: False}
    answer(app, title, "Deny", remember=True)
    assert reply_to(origin, cid)["value"] == capability.denied

    path = decisions_file(home)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    assert decisions(home) == [{"origin": ORIGIN, "capability": capability.key, "allowed": False}]

    # Asked again from a new page (the engine keeps a page's own answer for
    # the page's life): denied at once, no dialog (one would hold the answer back).
    go(origin, f"{ORIGIN}/calendar")
    assert origin.ask("eval", code=capability.request)["data"]["value"] == capability.denied
    assert dialog(app.env, app.pid, title) is None
    state = origin.ask("eval", code=f"navigator.permissions.query({{name: '{capability.query}'}}).then(s => s.state)")
    assert state["data"]["value"] == "denied"

    menu = open_context_menu(app, 400, 500)
    choose_named(app, menu, "Reset Site Permissions")
    wait_until(lambda: decisions(home) == [], 10, "the decision to be forgotten")
    go(origin, f"{ORIGIN}/cases")
    cid = origin.command("eval", code=capability.request)
    prompt_shown(app, title)
    # Closed with Escape, the box checked: denied, nothing remembered.
    tick_remember(app, title)
    assert focus(app.env, app.pid, title, REMEMBER)
    wait_until(lambda: (dialog(app.env, app.pid, title) or {}).get("active"), 10, "the prompt to have the focus")
    app.x11.run("xdotool", "key", "Escape")
    assert reply_to(origin, cid)["value"] == capability.denied
    wait_until(lambda: dialog(app.env, app.pid, title) is None, 15, "the prompt to close")
    assert decisions(home) == []


def test_allow_gives_the_page_a_live_microphone_track(app, origin, home):
    title = MICROPHONE.prompt()
    on_page(app, origin, f"{ORIGIN}/tasks")
    cid = origin.command("eval", code=LISTEN)
    prompt_shown(app, title)
    answer(app, title, "Allow")
    assert reply_to(origin, cid)["value"] == "stream 1 live"
    # Allowed once, not remembered: nothing written.
    assert not os.path.exists(decisions_file(home)) or decisions(home) == []


@pytest.mark.parametrize("capability", CAPABILITIES, ids=repr)
def test_a_foreign_frame_is_denied_without_a_prompt(app, origin, home, capability):
    frame = "https://foreign.test/embedded?eval=" + quote(capability.request)
    mark = origin.mark()
    on_page(app, origin, f"{ORIGIN}/dashboard?frame=" + quote(frame, safe=""))
    reply = origin.wait_for_report(lambda d: d.get("kind") == "evaluated" and not d.get("isTop"), 20, after=mark,
                                   what="the frame's answer")["data"]
    assert reply["href"].startswith("https://foreign.test/embedded")
    assert reply["value"] == capability.denied
    assert dialog(app.env, app.pid, capability.prompt()) is None
    assert dialog(app.env, app.pid, capability.prompt("foreign.test")) is None
    assert not os.path.exists(decisions_file(home))
