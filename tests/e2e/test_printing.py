"""Ctrl+P prints the page through the system print dialog."""

import json
import signal
import subprocess

from helpers_chrome import window_state_file
from helpers_commands import ready
from harness.procs import wait_until


def print_dialogs(app):
    r = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid), "--name", "^Print$"],
                       env=app.env, capture_output=True, text=True, timeout=15)
    return [int(w) for w in r.stdout.split()]


def test_ctrl_p(app, origin):
    ready(app)
    assert print_dialogs(app) == []
    app.key("ctrl+p")
    dialog = wait_until(lambda: (print_dialogs(app) or [None])[0], 20, "the print dialog")
    assert dialog != app.wid
    # Cancelled with Escape, the window is back to normal.
    app.x11.focus(dialog)
    app.x11.run("xdotool", "key", "Escape")
    wait_until(lambda: print_dialogs(app) == [], 15, "the print dialog to close")
    assert origin.ask("report")["data"]["href"].endswith("/desktop")


def test_a_quit_request_closes_the_print_dialog_and_ends_the_app(app, origin, home):
    ready(app)
    app.key("ctrl+p")
    wait_until(lambda: (print_dialogs(app) or [None])[0], 20, "the print dialog")
    app.proc.signal(signal.SIGTERM)
    assert app.wait_exit(timeout=5) == 0
    with open(window_state_file(home)) as f:
        assert json.load(f)["main"]["width"] > 0
