"""The single-instance hand-off between two processes of the app."""

import os
import signal
import socket
import subprocess

import pytest

from harness.app import SOCKET
from harness.procs import Proc, wait_until
from harness.x11 import X11
from helpers_navigation import LANDING, ORIGIN, current_page, socket_exists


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


# ---- the socket is in the shared /tmp ----------------------------------------

OTHER_USER = 65534

# A listener or client run as another user (nobody), in Python.
_OTHER_LISTENER = r"""
import os, socket, sys
path, record, ready = sys.argv[1:4]
s = socket.socket(socket.AF_UNIX)
s.bind(path)
os.chmod(path, 0o777)
s.listen(8)
open(ready, "w").close()
while True:
    c, _ = s.accept()
    data = b""
    while True:
        piece = c.recv(65536)
        if not piece:
            break
        data += piece
    c.close()
    with open(record, "a") as f:
        f.write("connection %d bytes\n" % len(data))
"""

# The listener closes another user's connection unread, possibly before the
# message is sent: a broken pipe or a reset is one of the expected outcomes.
_OTHER_CLIENT = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
try:
    s.sendall(sys.argv[2].encode().replace(b"|", b"\0"))
except (BrokenPipeError, ConnectionResetError):
    pass
s.close()
"""


def as_other_user(*argv):
    return ["setpriv", f"--reuid={OTHER_USER}", f"--regid={OTHER_USER}", "--clear-groups", *argv]


def shared_folder(test_dir):
    folder = os.path.join(test_dir, "shared")
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o777)
    return folder


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def test_a_listener_of_another_user_gets_nothing_and_the_start_runs_alone(launcher, origin, test_dir):
    folder = shared_folder(test_dir)
    record, ready = os.path.join(folder, "record"), os.path.join(folder, "ready")
    if os.path.exists(SOCKET):
        os.unlink(SOCKET)  # a killed instance's socket file
    other = Proc("other-user-listener", as_other_user("/usr/bin/python3", "-c", _OTHER_LISTENER, SOCKET, record, ready),
                 log_path=os.path.join(test_dir, "other-listener.log"))
    try:
        wait_until(lambda: os.path.exists(ready), 15, "the other user's listener to listen")
        mark = origin.mark()
        # A deep link that may carry a login code: it must not leave the process.
        app = launcher.start("tallowmere://settings/profile?code=secret")
        wait_until(lambda: read(record), 15, "the other user's listener to see the connection end")
        assert read(record) == "connection 0 bytes\n"
        # Running alone: its own window on its own deep link, the path left as it was.
        origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"]
                               and d["href"] == f"{ORIGIN}/settings/profile?code=secret",
                               30, after=mark, what="the deep link's page in the app's own window")
        assert os.stat(SOCKET).st_uid == OTHER_USER
        assert app.alive()
    finally:
        other.stop()
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)


def test_a_hand_off_from_another_user_is_dropped_unread(app, origin, test_dir):
    app.wait_for_load(LANDING, timeout=30)
    os.chmod(SOCKET, 0o777)  # let the other user connect at all
    mark = origin.mark()
    message = f"/|||{app.binary}|tallowmere://tasks"
    other = subprocess.run(as_other_user("/usr/bin/python3", "-c", _OTHER_CLIENT, SOCKET, message),
                           capture_output=True, text=True, timeout=30)
    assert other.returncode == 0, other.stderr
    # Hand-offs are served one after another: this one comes after the other
    # user's, which would have opened /tasks first.
    assert app.second_launch("tallowmere://calendar") == 0
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == f"{ORIGIN}/calendar",
                           20, after=mark, what="the own user's deep link")
    assert not [r for r in origin.requests(mark) if r["path"].startswith("/tasks")]


def test_an_oversized_message_is_dropped_and_the_listener_goes_on(app, origin):
    app.wait_for_load(LANDING, timeout=30)
    mark = origin.mark()
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(30)
    s.connect(SOCKET)
    # A complete, valid hand-off, just over 1 MiB: it is not delivered.
    big = b"/\0\0" + app.binary.encode() + b"\0tallowmere://tasks\0" + b"a" * (1 << 20)
    try:
        s.sendall(big)
        s.shutdown(socket.SHUT_WR)
        while s.recv(4096):
            pass
    except (BrokenPipeError, ConnectionResetError):
        pass  # the app stopped reading and closed the connection
    finally:
        s.close()
    assert app.second_launch("tallowmere://calendar") == 0
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == f"{ORIGIN}/calendar",
                           20, after=mark, what="the next hand-off's deep link")
    assert not [r for r in origin.requests(mark) if r["path"].startswith("/tasks")]
    assert app.alive()
