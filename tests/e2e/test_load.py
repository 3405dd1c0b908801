"""Load on the single-instance socket: a burst of hand-off connections, some
garbage, some valid, some held open without a word, and the listener still
serves the next real second launch."""

import os
import random
import socket

from harness.app import SOCKET
from harness.procs import wait_until
from helpers_chrome import first_landing
from helpers_faults import socket_owners
from helpers_navigation import ORIGIN

CONNECTIONS = 1000
HELD = 8  # connections that stay open and silent until the end of the test


def handoff_message(cwd, *args):
    return cwd.encode() + b"\0\0" + b"\0".join(a.encode() for a in args)


def test_a_burst_of_handoff_connections_leaves_the_listener_serving(app, origin, x11):
    first_landing(app)
    app.request_close()
    app.wait_hidden()
    rng = random.Random(1000)
    held_at = set(rng.sample(range(CONNECTIONS), HELD))
    held = []
    try:
        for i in range(CONNECTIONS):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.settimeout(30)
            s.connect(SOCKET)
            if i in held_at:
                held.append(s)
                continue
            if i % 2:
                s.sendall(rng.randbytes(rng.randrange(1, 2048)))
            else:
                s.sendall(handoff_message("/nowhere", app.binary, f"--burst={i}"))
            s.close()

        # Last, a valid message with a deep link: the listener serves one
        # connection after another, so once its page loads every connection
        # of the burst has been dealt with.
        mark = origin.mark()
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(30)
        s.connect(SOCKET)
        s.sendall(handoff_message("/nowhere", app.binary, "tallowmere://tasks/burst-done"))
        s.close()
        origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == f"{ORIGIN}/tasks/burst-done",
                               90, after=mark, what="the page of the burst's last hand-off")
        app.wait_shown()
        app.request_close()
        app.wait_hidden()
        # A real second launch while the silent connections are still open:
        # it hands off, exits 0, and the window comes back.
        assert app.second_launch() == 0
        app.wait_shown(timeout=60)
        assert app.alive()
        assert socket_owners() == {app.pid}
        assert x11.visible_windows(app.pid) == [app.wid]
    finally:
        for s in held:
            s.close()
    assert app.quit_via_tray() == 0
