"""The single-instance hand-off between two processes of the app."""

import pytest

import os
import signal

from harness.app import SOCKET
from harness.procs import wait_until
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


@pytest.mark.wayland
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
