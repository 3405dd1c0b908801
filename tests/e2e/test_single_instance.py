"""The single-instance hand-off between two processes of the app."""

import os
import signal

import pytest

from harness.app import SOCKET
from harness.procs import Proc, wait_until
from harness.x11 import X11
from helpers_navigation import LANDING, current_page, socket_exists


def test_second_launch_exits_and_brings_the_minimised_window_back(app, origin, x11):
    page = app.wait_for_load(LANDING, timeout=30)["data"]
    assert socket_exists()
    x11.minimize(app.wid)
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in x11.wm_state(app.wid), 10, "the window to be minimised")
    assert app.second_launch() == 0
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in x11.wm_state(app.wid), 10, "the window to come back")
    app.wait_shown()
    assert app.alive()
    # Nothing else happened to the page: no argument beyond the program's path.
    assert current_page(origin)["pageId"] == page["pageId"]


def test_stale_socket_after_a_crash_is_replaced(launcher):
    first = launcher.start()
    first.wait_for_load(LANDING, timeout=30)
    first.proc.signal(signal.SIGKILL)
    first.wait_exit()
    assert socket_exists(), "a killed instance leaves its socket file behind"

    again = launcher.start()
    again.wait_for_load(LANDING, timeout=30)
    again.request_close()
    again.wait_hidden()
    assert again.second_launch() == 0
    again.wait_shown()


def test_quitting_removes_the_socket_file(app):
    app.wait_for_load(LANDING, timeout=30)
    assert socket_exists()
    app.tray().click("Quit Tallowmere")
    assert app.wait_exit() == 0
    assert not os.path.exists(SOCKET)


@pytest.fixture
def other_window(world, test_dir):
    """Another program's window on the test display, focused."""
    proc = Proc("xmessage", ["xmessage", "-name", "tm-other", "-geometry", "+40+40", "another program"],
                env=world.env(), log_path=os.path.join(test_dir, "xmessage.log"))
    x11 = X11(world.env())
    # xmessage sets no _NET_WM_PID: it is found by its instance name.
    found = lambda: x11.run("xdotool", "search", "--onlyvisible", "--classname", "^tm-other$", check=False).split()
    wid = int(wait_until(found, 20, "the other program's window")[0])
    yield x11, wid
    proc.stop()


@pytest.mark.parametrize("start", ["shown", "hidden"])
def test_second_launch_focuses_the_window_over_another_program(app, other_window, start):
    x11, other = other_window
    app.wait_for_load(LANDING, timeout=30)
    if start == "hidden":
        app.request_close()
        app.wait_hidden()
    x11.focus(other)
    wait_until(lambda: x11.active_window() == other, 10, "the other program's window to be active")
    assert app.second_launch() == 0
    wait_until(lambda: x11.active_window() == app.wid, 10, "the app's window to be the active window")
