"""What only the Wayland session shows: the app is a native Wayland client
named by its identifier, a second launch's activation token brings the window
forward, the window state has no position, a maximized window comes back
maximized and returns to its size before maximizing (in weston: sway never
maximizes), the offline page's button and the update prompt work by keyboard. The core scenarios of the other files marked
`wayland` run in the same session."""

import json
import os
import sys

import pytest

from harness.app import IDENTIFIER
from harness.procs import Proc, wait_until
from harness.weston import Weston
from helpers_chrome import LANDING, first_landing, window_state_file
from helpers_navigation import button_in_pixels
from helpers_updates import FEED, key_dir, make_bundle, publish, start_from_bundle, unpublish, wait_started

pytestmark = pytest.mark.wayland_only

# A plain GTK window of another program, to hold the focus.
OTHER_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
GLib.set_prgname("tm-other-program")
w = Gtk.Window(title="Other program")
w.set_default_size(400, 300)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


@pytest.fixture
def other_window(world, x11, home, test_dir):
    """Another program's window, focused; stopped after the test."""
    proc = Proc("other-window", [sys.executable, "-c", OTHER_WINDOW], env=world.env(home),
                log_path=os.path.join(test_dir, "other-window.log"))
    try:
        wait_until(lambda: x11.is_focused(proc.pid), 20, "the other program's window to have the focus")
        yield proc
    finally:
        proc.stop()


def test_the_app_is_a_wayland_client_named_by_its_identifier(app, x11):
    first_landing(app)
    view = x11.main_view(app.pid)
    # xdg_shell: a native Wayland window (the session has no X server at all).
    assert (view["shell"], view["app_id"], view["name"]) == ("xdg_shell", IDENTIFIER, "Tallowmere")


def test_second_launch_brings_the_window_forward_with_its_activation_token(app, x11, other_window):
    first_landing(app)
    assert not x11.is_focused(app.pid)
    # The launcher's token travels with the hand-off; the first process
    # presents its window with it, and the compositor gives it the focus.
    token = x11.activation_token()
    assert app.second_launch(env=dict(app.env, XDG_ACTIVATION_TOKEN=token)) == 0
    wait_until(lambda: x11.is_focused(app.pid), 15, "the app's window to have the focus")
    assert app.alive()


def _seed_state(home, **fields):
    record = {"width": 1200, "height": 760, "x": 150, "y": 120, "prev_x": 150, "prev_y": 120,
              "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    record.update(fields)
    os.makedirs(os.path.dirname(window_state_file(home)), exist_ok=True)
    with open(window_state_file(home), "w") as f:
        json.dump({"main": record}, f)


def _saved(home):
    with open(window_state_file(home)) as f:
        return json.load(f)["main"]


def _quit(app):
    app.tray().click("Quit Tallowmere")
    assert app.wait_exit() == 0


def test_window_state_restores_and_records_the_size_but_never_a_position(launcher, home, x11):
    _seed_state(home)
    app = launcher.start()
    wait_until(lambda: x11.size(app.pid) == (1200, 760), 15, "the restored size")
    first_landing(app)
    view = x11.main_view(app.pid)
    x11.swaymsg(f"[con_id={view['id']}]", "resize", "set", "1100", "700")
    wait_until(lambda: x11.size(app.pid) == (1100, 700), 15, "the new size")
    _quit(app)
    record = _saved(home)
    assert (record["width"], record["height"], record["fullscreen"]) == (1100, 700, False)
    # A Wayland client cannot know where its window is: the recorded position
    # is the one an X11 session left, untouched.
    assert (record["x"], record["y"], record["prev_x"], record["prev_y"]) == (150, 120, 150, 120)


def test_window_state_restores_fullscreen(launcher, home, x11):
    _seed_state(home, fullscreen=True)
    app = launcher.start()
    wait_until(lambda: x11.main_view(app.pid)["fullscreen_mode"] == 1, 15, "the window to be fullscreen")
    _quit(app)
    record = _saved(home)
    assert record["fullscreen"] is True
    assert (record["x"], record["y"]) == (150, 120)


@pytest.fixture
def weston(world, test_dir):
    """A stacking desktop (weston) nested in the session's sway."""
    nested = Weston(world.display, os.path.join(test_dir, "weston"))
    try:
        nested.start()
        yield nested
    finally:
        nested.stop()


def _start_in_weston(launcher, world, home, weston):
    app = launcher.start(wait_window=False, env=weston.env(world.env(home), home.runtime))
    first_landing(app)
    return app


def _wait_shown(weston, want, what):
    seen = []

    def probe():
        seen.append(weston.shown())
        return want(seen[-1])
    try:
        wait_until(probe, 15, what)
    except AssertionError as e:
        raise AssertionError(f"{e}; weston showed {seen[-1]}") from None


def _maximized(shown):
    return shown == "covered"


def _normal_size(shown):
    """The seeded 1200x760 with a title bar above (the window's smallest size
    is 1024x640)."""
    return isinstance(shown, tuple) and abs(shown[0] - 1200) <= 2 and 760 < shown[1] <= 760 + 60


def test_maximized_state_and_normal_size_across_restarts(launcher, world, home, weston):
    _seed_state(home)
    app = _start_in_weston(launcher, world, home, weston)
    _wait_shown(weston, _normal_size, "the window at its restored size")
    weston.press("super+shift+m")
    _wait_shown(weston, _maximized, "the window to be maximized")
    _quit(app)
    record = _saved(home)
    # Maximized, with the size it had before: the size to return to.
    assert (record["maximized"], record["width"], record["height"]) == (True, 1200, 760)

    again = _start_in_weston(launcher, world, home, weston)
    _wait_shown(weston, _maximized, "the window to come back maximized")
    weston.press("super+shift+m")
    _wait_shown(weston, _normal_size, "the window to return to its size before maximizing")
    _quit(again)
    record = _saved(home)
    assert (record["maximized"], record["width"], record["height"]) == (False, 1200, 760)
    assert (record["x"], record["y"]) == (150, 120)


def wait_offline_button(x11, wid, timeout=30):
    def probe():
        width, height, data = x11.pixels(wid)
        return button_in_pixels(width, height, data, width * 3, 3)
    return wait_until(probe, timeout, "the offline page")


def test_offline_page_then_try_again_by_keyboard(launcher, origin, x11):
    origin.stop()
    try:
        app = launcher.start()
        wait_offline_button(x11, app.pid)
    finally:
        origin.start()
    mark = origin.mark()
    # The button is the page's only control: Tab reaches it, Return presses it.
    app.key("Tab", "Return")
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == LANDING,
                           30, after=mark, what="the landing page after Try again")
    assert [(r["host"], r["path"]) for r in origin.requests(mark)][:1] == [("tallowmere.test", "/")]


def test_update_prompt_of_the_periodic_check_installs_by_keyboard(launcher, origin, test_dir, x11):
    key_dir()
    installed = make_bundle(os.path.join(test_dir, "apps", "Tallowmere"))
    release = make_bundle(os.path.join(test_dir, "release", "Tallowmere"), wrapper=True, version="0.2.0")
    publish(origin, release, "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    try:
        app = start_from_bundle(launcher, installed, record)
        # The first periodic pass runs a few seconds after the start.
        prompt = wait_until(lambda: x11.windows_titled(app.pid, "Update available"), 40, "the update prompt")[0]
        x11.swaymsg(f"[con_id={prompt['id']}]", "focus")
        wait_until(lambda: any(v["focused"] for v in x11.windows_titled(app.pid, "Update available")), 10,
                   "the prompt to have the focus")
        x11.press("Return")  # the default answer, "Update now"
        wait_started(record)
    finally:
        unpublish(origin, FEED, *[n for n in os.listdir(origin.feed_dir) if n.startswith("tallowmere")])
    with open(record) as f:
        assert f.read() == "new version started\n"
    assert os.path.isfile(os.path.join(installed, "tallowmere-real"))
    app.wait_window(timeout=30)
    assert app.alive()


def test_a_notification_click_brings_the_window_forward_with_the_servers_activation_token(app, x11, bus,
                                                                                           other_window):
    from helpers_commands import evaluate, ready, unique, wait_notification
    ready(app)
    assert not x11.is_focused(app.pid)
    title = unique("From the server")
    reply = evaluate(app.origin, "(function () { new Notification(%s); return 1; })()" % json.dumps(title))
    assert reply.get("value") == 1, reply
    shown = wait_notification(bus, title)
    # The server hands its own token for the click (ActivationToken, then
    # ActionInvoked), as it gets one from the compositor for the user's click;
    # without it the compositor keeps the focus where it is.
    bus.invoke_action(shown["id"], token=x11.activation_token())
    wait_until(lambda: x11.is_focused(app.pid), 15, "the app's window to have the focus")
