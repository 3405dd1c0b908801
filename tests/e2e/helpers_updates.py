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
HELPER = "tallowmere-install-helper"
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


def install_helper_binary():
    """The built install helper: $TALLOWMERE_INSTALL_HELPER, else the one
    beside the app under test."""
    path = os.environ.get("TALLOWMERE_INSTALL_HELPER") or os.path.join(os.path.dirname(app_binary()), HELPER)
    if not os.access(path, os.X_OK):
        pytest.fail(f"no install helper at {path}: set TALLOWMERE_INSTALL_HELPER or build tallowmere-install-helper")
    return path


def make_bundle(folder, program=None, wrapper=False, version=None, helper=False):
    """A bundle folder with the marker, which records version (the built
    app's when None; a release's bundle must record the version it is
    published as); its `tallowmere` is a copy of the built app, or the
    recording wrapper with the app beside it; with helper, the install
    helper too."""
    os.makedirs(folder)
    with open(os.path.join(folder, BUNDLE_MARKER), "w") as f:
        f.write(f"version={version or configured_version()}\n")
    if helper:
        shutil.copy2(install_helper_binary(), os.path.join(folder, HELPER))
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


# -- a bundle of root's, updated by an unprivileged user -----------------------

# The user the app runs as in the privileged update tests: no account of the
# machine, so nothing of it can be root's.
USER_ID = 23456

# In a mount namespace of the app's own: the pkexec stand-in appears at
# /usr/bin/pkexec (an overlay on /usr/bin holding it, setuid root), then the
# app runs as USER_ID (the same process: the PID stays the one the harness
# watches).
_AS_USER_WITH_PKEXEC = (
    'mount -t overlay tm-e2e-pkexec -o "lowerdir=/usr/bin,upperdir=$1,workdir=$2" /usr/bin'
    ' && exec /usr/bin/setpriv --reuid="$3" --regid="$3" --clear-groups -- "$4"')


def pkexec_stand_in():
    path = os.environ.get("TM_PKEXEC_STAND_IN") or os.path.join(os.path.dirname(app_binary()), "tests",
                                                                "tm_pkexec_stand_in")
    if not os.access(path, os.X_OK):
        pytest.fail(f"no pkexec stand-in at {path}: set TM_PKEXEC_STAND_IN or build tm_pkexec_stand_in")
    return path


def give_to(path, uid):
    """path and everything below it to uid."""
    os.chown(path, uid, uid)
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            os.lchown(os.path.join(root, name), uid, uid)


def start_as_user(launcher, bundle, record, extra_env=None):
    """The bundle's program run as USER_ID with the pkexec stand-in at
    /usr/bin/pkexec; its home folder and the record's folder become the
    user's. The stand-in writes its arguments to <test>/pkexec.txt."""
    folder = os.path.join(launcher.test_dir, "pkexec")
    os.makedirs(os.path.join(folder, "upper"), exist_ok=True)
    os.makedirs(os.path.join(folder, "work"), exist_ok=True)
    stand_in = os.path.join(folder, "upper", "pkexec")
    shutil.copy(pkexec_stand_in(), stand_in)
    os.chown(stand_in, 0, 0)
    os.chmod(stand_in, 0o4755)
    give_to(launcher.home.home, USER_ID)
    give_to(launcher.home.runtime, USER_ID)
    give_to(os.path.dirname(record), USER_ID)
    env = dict(launcher.world.env(launcher.home))
    env[RECORD_VAR] = record
    env["TM_PKEXEC_RECORD"] = pkexec_record(launcher)
    env.update(extra_env or {})
    argv = ["--mount", "--propagation", "private", "--", "/bin/sh", "-c", _AS_USER_WITH_PKEXEC, "sh",
            os.path.join(folder, "upper"), os.path.join(folder, "work"), str(USER_ID), os.path.join(bundle, "tallowmere")]
    app = App("/usr/bin/unshare", env, launcher.home, launcher.x11, launcher.tray_host, launcher.world.origin,
              os.path.join(launcher.test_dir, f"app-{len(launcher.apps)}.log"), argv)
    launcher.apps.append(app)
    app.wait_window()
    return app


def pkexec_record(launcher):
    return os.path.join(launcher.test_dir, "pkexec.txt")


def not_roots(folder):
    """Entries of folder (itself included) that are not root's or that
    someone besides root may write: each with its owner and mode."""
    found = []
    for root, dirs, files in os.walk(folder):
        for path in [root] + [os.path.join(root, n) for n in dirs + files]:
            st = os.lstat(path)
            link = (st.st_mode & 0o170000) == 0o120000
            if st.st_uid != 0 or (not link and st.st_mode & 0o022):
                found.append((os.path.relpath(path, folder), st.st_uid, oct(st.st_mode)))
    return sorted(set(found))
