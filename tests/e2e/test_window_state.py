"""The window-state file across runs of the app in the same test home: what
the app writes when it quits and what the next start makes of it."""

import json
import os
import re
import signal

import pytest

from harness.app import SOCKET
from harness.procs import wait_until
from helpers_chrome import first_landing, window_state_file

KEYS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]


def quit_from_tray(app):
    app.tray().click("Quit Tallowmere")
    assert app.wait_exit() == 0


def saved(home):
    with open(window_state_file(home)) as f:
        text = f.read()
    assert not text.endswith("\n")
    return json.loads(text)


def test_first_start_writes_the_actual_state_at_quit(app):
    first_landing(app)
    x, y, w, h = app.geometry()
    quit_from_tray(app)
    record = saved(app.home)["main"]
    assert list(record) == KEYS
    assert (record["width"], record["height"]) == (w, h) == (1440, 900)
    assert (record["maximized"], record["visible"], record["decorated"], record["fullscreen"]) == \
        (False, True, True, False)


def test_restart_restores_size_and_position(launcher, x11, home):
    app = launcher.start()
    first_landing(app)
    app.x11.run("xdotool", "windowsize", "--sync", str(app.wid), "1200", "760")
    app.x11.run("xdotool", "windowmove", "--sync", str(app.wid), "150", "120")
    wait_until(lambda: app.geometry()[2:] == (1200, 760), 10, "the new size")
    before = app.geometry()
    quit_from_tray(app)
    record = saved(home)["main"]
    assert (record["width"], record["height"]) == (1200, 760)

    again = launcher.start()
    wait_until(lambda: again.geometry() == before, 10, f"the window back at {before}")


def test_a_window_hidden_at_quit_starts_visible_where_it_was(launcher, home):
    app = launcher.start()
    first_landing(app)
    before = app.geometry()
    app.request_close()
    app.wait_hidden()
    quit_from_tray(app)
    again = launcher.start()  # waits for a viewable window
    wait_until(lambda: again.geometry() == before, 10, f"the window back at {before}")


def test_a_record_off_every_display_keeps_the_centred_position_but_restores_the_size(launcher, home):
    os.makedirs(os.path.dirname(window_state_file(home)), exist_ok=True)
    with open(window_state_file(home), "w") as f:
        json.dump({"main": {"width": 1100, "height": 700, "x": 5000, "y": 4000, "prev_x": 5000, "prev_y": 4000,
                            "maximized": False, "visible": False, "decorated": True, "fullscreen": False}}, f)
    app = launcher.start()
    wait_until(lambda: app.geometry()[2:] == (1100, 700), 10, "the restored size")
    x, y, w, h = app.geometry()
    assert 0 <= x < 1920 and 0 <= y < 1200, (x, y)


def frame(app):
    """(left, top, right, bottom) of the window with the window manager's
    frame, on the root (xwininfo's absolute corner: xdotool's position
    counts the frame twice)."""
    info = app.x11.run("xwininfo", "-id", str(app.wid))
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    w = int(re.search(r"Width:\s+(\d+)", info).group(1))
    h = int(re.search(r"Height:\s+(\d+)", info).group(1))
    extents = re.findall(r"\d+", app.x11.prop(app.wid, "_NET_FRAME_EXTENTS").split("=")[-1])
    left, right, top, bottom = (int(v) for v in extents) if len(extents) == 4 else (0, 0, 0, 0)
    return x - left, y - top, x + w + right, y + h + bottom


def wholly_on_screen(app):
    left, top, right, bottom = frame(app)
    return 0 <= left and 0 <= top and right <= 1920 and bottom <= 1200


def test_a_window_opened_off_every_display_un_maximizes_onto_the_screen_after_a_restart(launcher, home):
    os.makedirs(os.path.dirname(window_state_file(home)), exist_ok=True)
    with open(window_state_file(home), "w") as f:
        json.dump({"main": {"width": 1100, "height": 700, "x": 5000, "y": 5000, "prev_x": 5000, "prev_y": 5000,
                            "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}, f)
    app = launcher.start()
    wait_until(lambda: app.geometry()[2:] == (1100, 700), 10, "the restored size")
    first_landing(app)
    set_maximized(app, True)
    quit_from_tray(app)
    again = launcher.start()
    wait_until(lambda: maximized(again), 10, "the window to come back maximized")
    first_landing(again)
    set_maximized(again, False)
    wait_until(lambda: again.geometry()[2:] == (1100, 700), 10, "the un-maximized size")
    assert wholly_on_screen(again), frame(again)


def test_at_scale_2_on_a_1920x1200_screen_the_window_fits(launcher, home):
    env = dict(launcher.world.env(home))
    env["GDK_SCALE"] = "2"
    app = launcher.start(env=env)
    first_landing(app)
    wait_until(lambda: wholly_on_screen(app), 10, "the window on the screen")
    # The minimum of 1024x640 logical pixels is capped too: the window can
    # be made as small as the screen.
    assert app.x11.min_size_hint(app.wid) <= (1920, 1200), app.x11.min_size_hint(app.wid)


def test_a_damaged_file_is_ignored(launcher, home):
    os.makedirs(os.path.dirname(window_state_file(home)), exist_ok=True)
    with open(window_state_file(home), "w") as f:
        f.write('{"main": {"width": 1100, "height": 700, "x": 10, "y": 10, "prev_x": 10,')
    app = launcher.start()
    first_landing(app)
    assert app.geometry()[2:] == (1440, 900)


def move_and_size(app, x, y, width, height):
    app.x11.run("xdotool", "windowsize", "--sync", str(app.wid), str(width), str(height))
    app.x11.run("xdotool", "windowmove", "--sync", str(app.wid), str(x), str(y))
    wait_until(lambda: app.geometry()[2:] == (width, height), 10, "the new size")
    return app.geometry()


def maximized(app):
    return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= app.x11.wm_state(app.wid)


def set_maximized(app, on):
    app.x11.run("wmctrl", "-i", "-r", hex(app.wid), "-b", ("add" if on else "remove") +
                ",maximized_vert,maximized_horz")
    wait_until(lambda: maximized(app) == on, 10, "the window to be " + ("maximized" if on else "un-maximized"))


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=["TERM", "INT", "HUP"])
def test_the_systems_quit_request_is_the_orderly_exit(launcher, home, sig):
    app = launcher.start()
    first_landing(app)
    before = move_and_size(app, 150, 120, 1200, 760)
    app.proc.signal(sig)
    assert app.wait_exit() == 0
    record = saved(home)["main"]
    assert (record["x"], record["y"], record["width"], record["height"]) == (150, 120, 1200, 760)
    assert not os.path.exists(SOCKET)
    if sig == signal.SIGTERM:
        again = launcher.start()
        wait_until(lambda: again.geometry() == before, 10, f"the window back at {before}")


def test_a_window_moved_then_closed_keeps_its_place_at_quit(launcher, home):
    app = launcher.start()
    first_landing(app)
    before = move_and_size(app, 150, 120, 1200, 760)
    app.request_close()
    app.wait_hidden()
    quit_from_tray(app)
    record = saved(home)["main"]
    assert (record["x"], record["y"], record["width"], record["height"]) == (150, 120, 1200, 760)
    again = launcher.start()
    wait_until(lambda: again.geometry() == before, 10, f"the window back at {before}")
    # Shown again from the tray after a close, it is where it was put too.
    again.request_close()
    again.wait_hidden()
    again.tray().click("Open Tallowmere")
    again.wait_shown()
    wait_until(lambda: again.geometry() == before, 10, f"the shown window at {before}")


def test_a_maximized_window_closed_before_quitting_comes_back_maximized(launcher, home):
    app = launcher.start()
    first_landing(app)
    set_maximized(app, True)
    app.request_close()
    app.wait_hidden()
    quit_from_tray(app)
    assert saved(home)["main"]["maximized"] is True
    again = launcher.start()
    wait_until(lambda: maximized(again), 10, "the window to come back maximized")


def test_a_maximized_window_hidden_with_the_menus_hide_item_comes_back_maximized(launcher, home):
    app = launcher.start()
    first_landing(app)
    set_maximized(app, True)
    # The product menu's Hide item (after About and Check for Updates…),
    # which hides without a close request.
    before = set(app.x11.visible_windows(app.pid))
    app.key("F10")
    wait_until(lambda: set(app.x11.visible_windows(app.pid)) - before, 10, "the product menu to open")
    app.x11.run("xdotool", "key", "--delay", "100", "Down", "Down", "Down", "Return")
    app.wait_hidden()
    quit_from_tray(app)
    assert saved(home)["main"]["maximized"] is True
    again = launcher.start()
    wait_until(lambda: maximized(again), 10, "the window to come back maximized")


def test_the_position_before_maximizing_survives_restarts(launcher, home):
    app = launcher.start()
    first_landing(app)
    before = move_and_size(app, 150, 120, 1200, 760)
    set_maximized(app, True)
    quit_from_tray(app)
    first = saved(home)["main"]
    assert first["maximized"] is True
    assert (first["prev_x"], first["prev_y"], first["width"], first["height"]) == (150, 120, 1200, 760)

    # A run that only restores the maximized window records nothing of its own.
    second = launcher.start()
    wait_until(lambda: maximized(second), 10, "the window to come back maximized")
    first_landing(second)
    quit_from_tray(second)
    again = saved(home)["main"]
    assert (again["prev_x"], again["prev_y"], again["width"], again["height"]) == (150, 120, 1200, 760)

    third = launcher.start()
    wait_until(lambda: maximized(third), 10, "the window to come back maximized")
    set_maximized(third, False)
    wait_until(lambda: third.geometry() == before, 10, f"the window back at {before}")
