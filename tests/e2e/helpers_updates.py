"""Helpers of the update tests: an installed bundle folder to run the app from,
releases made by scripts/make-release on the stand-in origin, the menu and
dialogs driven by keys, and a file system of its own for the app's temporary
folder."""

import contextlib
import os
import shutil
import subprocess

import pytest

from conftest import SOURCE_DIR, app_binary
from harness.app import App
from harness.configuration import configured_version
from harness.procs import wait_until

BUNDLE_MARKER = ".tallowmere-bundle"
BASE_URL = "https://tallowmere.test/downloads/"
FEED = "latest.json"
RECORD_VAR = "TM_UPDATE_RECORD"

# The new release's program: notes that it started, then runs the real app
# shipped beside it.
WRAPPER = """#!/bin/sh
echo "new version started" >> "$TM_UPDATE_RECORD"
exec "$(dirname "$0")/tallowmere-real" "$@"
"""


def key_dir():
    """The test build's update key pair, or a skip: a build without one cannot
    verify any release signed here."""
    folder = os.environ.get("TALLOWMERE_TEST_KEY_DIR", "")
    if not folder or not os.path.isfile(os.path.join(folder, "update.key")):
        pytest.skip("no update key pair (TALLOWMERE_TEST_KEY_DIR): a development build has no update key")
    return folder


def make_bundle(folder, program=None, wrapper=False, version=None):
    """A bundle folder with the marker, which records version (the built
    app's when None; a release's bundle must record the version it is
    published as); its `tallowmere` is a copy of the built app, or the
    recording wrapper with the app beside it."""
    os.makedirs(folder)
    with open(os.path.join(folder, BUNDLE_MARKER), "w") as f:
        f.write(f"version={version or configured_version()}\n")
    program = program or app_binary()
    if wrapper:
        shutil.copy2(program, os.path.join(folder, "tallowmere-real"))
        path = os.path.join(folder, "tallowmere")
        with open(path, "w") as f:
            f.write(WRAPPER)
        os.chmod(path, 0o755)
    else:
        shutil.copy2(program, os.path.join(folder, "tallowmere"))
    return folder


def publish(origin, bundle, version, notes, out):
    """Makes a release of bundle into out, then serves its package, signature
    and feed from the stand-in origin. Returns the package's file name."""
    os.makedirs(out, exist_ok=True)
    subprocess.run([os.path.join(SOURCE_DIR, "scripts", "make-release"), "--bundle", bundle,
                    "--version", version, "--notes", notes,
                    "--secret-key", os.path.join(key_dir(), "update.key"),
                    "--base-url", BASE_URL, "--out", out],
                   check=True, capture_output=True, timeout=120)
    package = next(n for n in os.listdir(out) if n.endswith(".tar.gz"))
    for name in (package, package + ".minisig", FEED):
        with open(os.path.join(out, name), "rb") as f:
            origin.write_feed(name, f.read())
    return package


def unpublish(origin, *names):
    for name in names:
        try:
            os.remove(os.path.join(origin.feed_dir, name))
        except FileNotFoundError:
            pass


def start_from_bundle(launcher, bundle, record, env=None, args=()):
    """The app started from the bundle's program, as an installed copy runs
    (env replaces the test desktop's environment)."""
    env = dict(env or launcher.world.env(launcher.home))
    env[RECORD_VAR] = record
    app = App(os.path.join(bundle, "tallowmere"), env, launcher.home, launcher.x11, launcher.tray_host,
              launcher.world.origin, os.path.join(launcher.test_dir, f"app-{len(launcher.apps)}.log"), args)
    launcher.apps.append(app)
    app.wait_window()
    return app


def wait_started(record, timeout=60):
    """Waits until the new release's program has written its whole line to
    the record (the file exists a moment before the line is in it)."""
    def line():
        try:
            with open(record) as f:
                return f.read().endswith("\n")
        except FileNotFoundError:
            return False
    wait_until(line, timeout, "the new bundle's program to start")


def choose_check_for_updates(app):
    """Opens the menu bar with F10 (its first menu, the product menu) and
    chooses its second entry, "Check for Updates…" (the menu opens with no
    entry selected: the first Down selects "About")."""
    before = set(app.x11.visible_windows(app.pid))
    app.key("F10")
    wait_until(lambda: set(app.x11.visible_windows(app.pid)) - before, 10, "the product menu to open")
    app.x11.run("xdotool", "key", "--delay", "100", "Down", "Down", "Return")


def dialogs(app):
    """(window id, title) of the app's visible windows other than the main window."""
    return [(w, app.x11.title(w)) for w in app.x11.visible_windows(app.pid) if w != app.wid]


def wait_dialog(app, title, timeout=30):
    seen = []

    def probe():
        seen[:] = dialogs(app)
        found = [w for w, t in seen if t == title]
        return found[0] if found else None
    try:
        return wait_until(probe, timeout, f"a dialog titled {title!r}")
    except AssertionError as e:
        raise AssertionError(f"{e}; other windows of the app: {seen}") from None


def answer(app, wid, key="Return"):
    """Presses key in the dialog and waits for it to close."""
    app.x11.key(wid, key)
    wait_until(lambda: not app.x11.is_viewable(wid), 15, "the dialog to close")


@contextlib.contextmanager
def file_system_of_its_own(folder, size="512m"):
    """A fresh tmpfs mounted at folder for the duration: a file system other
    than the test folder's, so that a rename from one to the other fails with
    EXDEV ("Invalid cross-device link"). The tests run as root in a private
    mount namespace (tests/e2e/isolate), so the mount touches nothing outside
    the run. Unmounted lazily: the app may still hold something in it."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tm-e2e-temp", folder],
                   check=True, capture_output=True)
    try:
        yield folder
    finally:
        subprocess.run(["umount", "--lazy", folder], check=True, capture_output=True)
