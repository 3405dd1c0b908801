"""Quitting asks the page first: a page whose beforeunload handler asks to
stay gets the app's own dialog ("Leave Tallowmere?"), read and answered
through the accessibility tree; Stay keeps the app and the page's text, Quit
ends it with the window state written; a page without a handler quits at once."""

import json
import os
import signal

import pytest

from harness.a11y import A11yBus, dialog, press, wait_dialog
from helpers_a11y import a11y  # noqa: F401  (the fixture)
from harness.procs import descendants, wait_until
from helpers_chrome import window_state_file
from helpers_commands import evaluate, ready
from helpers_updates import (FEED, answer, choose_check_for_updates, key_dir, make_bundle, publish, start_from_bundle,
                             unpublish, wait_started)
from helpers_updates import wait_dialog as wait_update_prompt

TITLE = "Leave Tallowmere?"
NOTE = "half a note"

# A text area with the focus and a beforeunload handler that asks to stay.
KEEPS_THE_USER = """(() => {
  const note = document.createElement('textarea');
  note.id = 'note';
  document.body.appendChild(note);
  note.focus();
  window.addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });
  return true;
})()"""


def start(launcher):
    return launcher.start(env=A11yBus.app_env(launcher.world.env(launcher.home)))


def note(app):
    return evaluate(app.origin, "document.getElementById('note').value")["value"]


def write_a_note(app):
    """The handler, and text typed into the page with real keys (the page
    has had the user's input: the engine asks only such a page)."""
    ready(app)
    assert evaluate(app.origin, KEEPS_THE_USER)["value"] is True
    app.x11.focus(app.wid)
    app.x11.run("xdotool", "type", "--delay", "30", NOTE)
    wait_until(lambda: note(app) == NOTE, 15, "the typed note")


def state_record(home):
    with open(window_state_file(home)) as f:
        return json.load(f)["main"]


def test_stay_keeps_the_app_and_the_text_and_quit_ends_it(launcher, home, a11y):
    app = start(launcher)
    write_a_note(app)
    app.tray().click("Quit Tallowmere")
    seen = wait_dialog(app.env, app.pid, TITLE)
    assert seen["texts"][:2] == [TITLE, "Changes you made may not be saved."], seen
    assert sorted(seen["buttons"]) == ["Quit", "Stay"], seen

    assert press(app.env, app.pid, TITLE, "Stay")
    wait_until(lambda: wait_dialog_gone(app), 15, "the dialog to close")
    assert app.alive()
    assert note(app) == NOTE
    assert not os.path.exists(window_state_file(home))

    app.tray().click("Quit Tallowmere")
    wait_dialog(app.env, app.pid, TITLE)
    assert press(app.env, app.pid, TITLE, "Quit")
    assert app.wait_exit() == 0
    assert state_record(home)["width"] > 0


def test_the_systems_quit_request_ends_the_app_at_once_whatever_the_page_asks(launcher, home, a11y):
    app = start(launcher)
    write_a_note(app)
    app.proc.signal(signal.SIGTERM)
    # No dialog holds it: the process ends on its own, with the state written.
    assert app.wait_exit() == 0
    assert state_record(home)["width"] > 0


def wait_dialog_gone(app):
    return dialog(app.env, app.pid, TITLE) is None


def test_the_menu_bars_quit_shortcut_asks_the_page_too(launcher, home, a11y):
    app = start(launcher)
    write_a_note(app)
    app.key("ctrl+q")
    wait_dialog(app.env, app.pid, TITLE)
    assert press(app.env, app.pid, TITLE, "Quit")
    assert app.wait_exit() == 0
    assert os.path.exists(window_state_file(home))


@pytest.fixture
def installed(test_dir, origin):
    """An installed bundle folder to update; the feed is taken down afterwards."""
    key_dir()
    bundle = make_bundle(os.path.join(test_dir, "apps", "Tallowmere"))
    yield bundle
    unpublish(origin, FEED, *[n for n in os.listdir(origin.feed_dir) if n.startswith("tallowmere")])


def update_asks_the_page(launcher, origin, installed, test_dir):
    """The app from the bundle with a note in its page, a release accepted
    with "Update now": the page is asked before the restart."""
    publish(origin, make_bundle(os.path.join(test_dir, "release", "Tallowmere"), wrapper=True, version="0.2.0"), "0.2.0",
            "Faster start", os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    app = start_from_bundle(launcher, installed, record, env=A11yBus.app_env(launcher.world.env(launcher.home)))
    write_a_note(app)
    choose_check_for_updates(app)
    answer(app, wait_update_prompt(app, "Update available"))  # Return: "Update now"
    seen = wait_dialog(app.env, app.pid, TITLE, timeout=60)
    assert seen["texts"][:2] == [TITLE, "Changes you made may not be saved."], seen
    assert sorted(seen["buttons"]) == ["Restart", "Stay"], seen
    unpublish(origin, FEED)  # no later start is offered the release again
    return app, record


def test_stay_postpones_the_update_restart_to_the_next_start(launcher, origin, installed, test_dir, a11y):
    app, record = update_asks_the_page(launcher, origin, installed, test_dir)
    assert press(app.env, app.pid, TITLE, "Stay")
    wait_until(lambda: wait_dialog_gone(app), 15, "the dialog to close")
    assert app.alive()
    assert note(app) == NOTE
    assert not os.path.exists(record), "the new version started"
    with open(os.path.join(installed, "tallowmere")) as f:
        assert "new version started" in f.read(), "the update is installed"

    app.tray().click("Quit Tallowmere")
    wait_dialog(app.env, app.pid, TITLE)
    assert press(app.env, app.pid, TITLE, "Quit")
    assert app.wait_exit() == 0
    assert not os.path.exists(record)
    start_from_bundle(launcher, installed, record)
    wait_started(record)  # the installed version runs at the next start


def test_restart_in_the_dialog_restarts_into_the_new_version(launcher, origin, installed, test_dir, a11y):
    app, record = update_asks_the_page(launcher, origin, installed, test_dir)
    assert press(app.env, app.pid, TITLE, "Restart")
    wait_started(record)
    app.wait_window(timeout=30)
    assert app.alive()


def test_a_page_without_a_handler_quits_at_once(app, home):
    ready(app)
    app.tray().click("Quit Tallowmere")
    assert app.wait_exit(timeout=4) == 0
    assert os.path.exists(window_state_file(home))


def web_processes(app):
    """The pids of the app's web content processes (a process kept for the
    page before the last navigation among them)."""
    found = []
    for pid, _ in descendants(app.pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    found.append(pid)
        except OSError:
            continue
    return found


def test_a_hung_page_does_not_hold_the_quit(app, home):
    """The web processes stopped (SIGSTOP) answer nothing, not even for the
    page's beforeunload handler: the quit goes on (the engine gives a page
    that does not answer a close request a moment; the app's own limit of
    five seconds stands behind it)."""
    write_a_note(app)
    stopped = wait_until(lambda: web_processes(app), 20, "the web content process")
    for pid in stopped:
        os.kill(pid, signal.SIGSTOP)
    try:
        app.tray().click("Quit Tallowmere")
        assert app.wait_exit(timeout=10) == 0
        assert os.path.exists(window_state_file(home))
    finally:
        for pid in stopped:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
