"""The desktop's light/dark preference from the settings portal reaches the
page's prefers-color-scheme, at start and live."""

import os
import subprocess

import pytest

from helpers_commands import evaluate, ready
from harness.procs import Proc, wait_until

SERVICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "services")
PORTAL = "org.freedesktop.portal.Desktop"


def bus_call(env, *argv):
    r = subprocess.run(["dbus-send", "--session", "--print-reply", *argv], env=env, capture_output=True, text=True,
                       timeout=15)
    return r.returncode == 0, r.stdout


@pytest.fixture
def portal(world, test_dir):
    """Starts the stand-in portal at "prefer dark" and gives a setter."""
    env = world.bus.env(os.environ)
    proc = Proc("settings-portal", ["/usr/bin/python3", os.path.join(SERVICES, "settings_portal.py"), "1"],
                env=env, log_path=os.path.join(test_dir, "portal.log"))

    def owned():
        if not proc.alive():
            raise AssertionError("the stand-in portal exited:\n" + proc.log_tail())
        ok, out = bus_call(env, "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.NameHasOwner", f"string:{PORTAL}")
        return ok and "boolean true" in out

    def set_scheme(value):
        ok, _ = bus_call(env, f"--dest={PORTAL}", "/org/freedesktop/portal/desktop",
                         "test.SettingsPortal.SetColorScheme", f"uint32:{value}")
        assert ok

    try:
        wait_until(owned, 15, "the stand-in portal on the test bus")
        yield set_scheme
    finally:
        proc.stop()
        # Gone from the bus before the next test's app starts.
        wait_until(lambda: not bus_call(env, "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus.NameHasOwner", f"string:{PORTAL}")[1]
                   .count("boolean true"), 15, "the stand-in portal to leave the bus")


def page_is_dark(origin):
    return evaluate(origin, "matchMedia('(prefers-color-scheme: dark)').matches")["value"]


def test_follows_portal(portal, app, origin):
    ready(app)
    wait_until(lambda: page_is_dark(origin) is True, 15, "the page to see the dark preference")
    portal(2)  # prefer light
    wait_until(lambda: page_is_dark(origin) is False, 15, "the page to follow the change to light")
    portal(1)
    wait_until(lambda: page_is_dark(origin) is True, 15, "the page to follow the change back to dark")
    portal(0)  # no preference: the GTK theme (light here)
    wait_until(lambda: page_is_dark(origin) is False, 15, "the page to fall back to the theme")


def test_no_portal(app, origin):
    ready(app)
    assert page_is_dark(origin) is False
