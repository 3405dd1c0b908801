"""The menu bar's View commands, the tray icon and its menu, launch at login,
seen from the outside: real key presses on the test display, the tray host's
D-Bus calls, the pages' reports and the files in the test home."""

import pytest

import os

from harness.procs import wait_until
from helpers_chrome import (LANDING, ORIGIN, ReadOnlyMount, autostart_entry, first_landing, go,
                            toggle_state, wait_load_after, wait_toggle_state, window_state_file)
from helpers_faults import mounted_over
from helpers_navigation import start_on_offline_page


@pytest.mark.wayland
def test_ctrl_r_reloads_the_app_page(app):
    first = first_landing(app)
    assert first["data"]["loadCount"] == 1
    app.key("ctrl+r")
    again = wait_load_after(app, first["seq"], LANDING, what="the landing page to load again")
    # The same tab's session storage counts the loads: a reload, not a new page.
    assert again["data"]["loadCount"] == 2


def test_ctrl_brackets_go_back_and_forward(app):
    first_landing(app)
    go(app, ORIGIN + "/dashboard")
    app.key("ctrl+bracketleft")
    wait_until(lambda: app.origin.ask("report")["data"]["href"] == LANDING, 20, "history.back() to the landing page")
    app.key("ctrl+bracketright")
    wait_until(lambda: app.origin.ask("report")["data"]["href"] == ORIGIN + "/dashboard", 20,
               "history.forward() to the dashboard")


@pytest.mark.wayland
def test_ctrl_shift_l_dispatches_the_lock_event_to_the_page(app):
    page = first_landing(app)
    app.key("ctrl+shift+l")
    lock = app.wait_for_report(lambda d: d.get("kind") == "lock", what="the page to see tm:lock")
    assert lock["data"]["pageId"] == page["data"]["pageId"]
    assert lock["data"]["href"] == LANDING


def test_reload_on_the_offline_page_loads_the_origin_root(launcher, origin, world, home):
    app = start_on_offline_page(launcher, origin, world, home)
    mark = origin.mark()
    app.key("ctrl+r")
    # The root is a marketing page: the bootstrap script then replaces it by the landing page.
    wait_load_after(app, mark, LANDING, timeout=30, what="the landing page after reloading the offline page")
    roots = [r for r in origin.requests(mark) if r["host"] == "tallowmere.test" and r["path"] == "/"]
    assert roots, "the origin's root was requested"


@pytest.mark.wayland
def test_tray_activate_shows_the_hidden_window_without_reloading(app):
    page = first_landing(app)
    app.request_close()
    app.wait_hidden()
    assert app.alive()
    app.tray().activate()
    app.wait_shown()
    now = app.origin.ask("report")["data"]
    assert now["pageId"] == page["data"]["pageId"]
    assert [d["href"] for d in app.loads()] == [LANDING]


@pytest.mark.wayland
def test_tray_menu_open_shows_the_hidden_window_without_reloading(app):
    page = first_landing(app)
    tray = app.tray()
    props = tray.props()
    assert props["Id"] == "main-tray"
    assert props["ItemIsMenu"] is False
    entries = tray.menu().entries()
    labels = [label for _, label, _ in entries]
    assert labels == ["Open Tallowmere", None, "Launch at login", None, "Quit Tallowmere"], entries
    app.request_close()
    app.wait_hidden()
    tray.click("Open Tallowmere")
    app.wait_shown()
    assert app.origin.ask("report")["data"]["pageId"] == page["data"]["pageId"]
    assert len(app.loads()) == 1


@pytest.mark.wayland
def test_launch_at_login_toggle_writes_and_removes_the_autostart_entry(app):
    first_landing(app)
    tray = app.tray()
    entry = autostart_entry(app.home)
    assert toggle_state(tray, "Launch at login") == 0
    assert not os.path.exists(entry)

    tray.click("Launch at login")
    wait_until(lambda: os.path.exists(entry), 10, "the autostart entry")
    wait_toggle_state(tray, "Launch at login", 1)
    with open(entry) as f:
        text = f.read()
    exe = os.path.realpath(app.binary)
    assert text == ("[Desktop Entry]\nType=Application\nName=Tallowmere\n"
                    f'Exec="{exe}"\nX-GNOME-Autostart-enabled=true\nNoDisplay=false\n')

    tray.click("Launch at login")
    wait_until(lambda: not os.path.exists(entry), 10, "the autostart entry to be removed")
    wait_toggle_state(tray, "Launch at login", 0)


def test_registration_made_before_the_start_shows_as_checked(launcher, home):
    entry = autostart_entry(home)
    os.makedirs(os.path.dirname(entry), exist_ok=True)
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\n")
    app = launcher.start()
    assert wait_until(lambda: toggle_state(app.tray(), "Launch at login") == 1, 20, "a checked mark")


def test_unwritable_autostart_folder_makes_the_mark_snap_back(app):
    first_landing(app)
    tray = app.tray()
    entry = autostart_entry(app.home)
    with ReadOnlyMount(os.path.dirname(entry)):
        tray.click("Launch at login")
        # The shell flips the mark; the failed registration puts it back.
        wait_toggle_state(tray, "Launch at login", 0)
        assert not os.path.exists(entry)
        assert app.alive()
    tray.click("Launch at login")
    wait_toggle_state(tray, "Launch at login", 1)
    assert os.path.exists(entry)


@pytest.mark.wayland
def test_quit_from_the_tray_ends_with_status_zero_and_writes_the_window_state(app):
    first_landing(app)
    app.request_close()
    app.wait_hidden()
    app.tray().click("Quit Tallowmere")
    assert app.wait_exit() == 0
    assert os.path.exists(window_state_file(app.home))


def test_launch_at_login_on_a_full_disk_leaves_no_entry_and_the_mark_off(app):
    first_landing(app)
    tray = app.tray()
    entry = autostart_entry(app.home)
    app.request_close()
    app.wait_hidden()
    with mounted_over(os.path.dirname(entry), "full"):
        tray.click("Launch at login")
        # Menu selections are handled in order: once "Open" has shown the
        # window, the toggle has been handled too.
        tray.click("Open Tallowmere")
        app.wait_shown()
        # The entry could be created but not written: it is removed and the
        # mark snaps back.
        wait_toggle_state(tray, "Launch at login", 0)
        assert not os.path.exists(entry)
        assert app.alive()
    tray.click("Launch at login")
    wait_toggle_state(tray, "Launch at login", 1)
    assert os.path.exists(entry)
