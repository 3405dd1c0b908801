"""Faults from the outside: the app killed in the middle of an install, two
launches at the same moment, a window-state folder that cannot be written,
and an origin that breaks its answers. Every wait is bounded."""

import json
import os
import signal

import pytest

from conftest import app_binary
from harness.procs import wait_until
from helpers_chrome import first_landing, window_state_file
from helpers_faults import KILL_AT, mounted_over, require_fault_injection, socket_owners, start_app, start_together
from helpers_navigation import LANDING, ORIGIN
from helpers_updates import (BUNDLE_MARKER, FEED, RECORD_VAR, answer, choose_check_for_updates, key_dir, make_bundle, not_roots, publish,
                             start_as_user, unpublish, wait_dialog)

# -- killed during an install ------------------------------------------------

HELPER_KILL_AT = "TALLOWMERE_FAULT_HELPER_KILL_AT"


@pytest.fixture
def installed(test_dir, origin):
    require_fault_injection()
    key_dir()
    bundle = make_bundle(os.path.join(test_dir, "apps", "Tallowmere"))
    yield bundle
    unpublish(origin, FEED, *[n for n in os.listdir(origin.feed_dir) if n.startswith("tallowmere")])


def accept_offered_update(app):
    """Answers the dialog of the periodic check (8 s after start) with its
    default, "Update now"; no menu is used, so no manual check can race it."""
    answer(app, wait_dialog(app, "Update available", timeout=60))


def lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


@pytest.mark.parametrize("step,new_in_place", [
    ("after-extract", False),  # unpacked, the installed bundle untouched
    ("after-first", True),     # the folders exchanged
    ("after-second", True),    # the old bundle discarded
])
def test_killed_during_install_leaves_a_bundle_that_starts_and_updates_again(
        launcher, origin, installed, test_dir, step, new_in_place):
    release = make_bundle(os.path.join(test_dir, "release", "Tallowmere"), wrapper=True, version="0.2.0")
    publish(origin, release, "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    app = start_app(launcher, os.path.join(installed, "tallowmere"), {RECORD_VAR: record, KILL_AT: step})
    accept_offered_update(app)
    assert app.wait_exit(timeout=90) == -signal.SIGKILL, "the install step was reached and killed the app"
    assert lines(record) == [], "nothing restarted"

    # A complete bundle stands at the install location: the old or the new one.
    assert os.path.isfile(os.path.join(installed, BUNDLE_MARKER))
    program = os.path.join(installed, "tallowmere")
    real = os.path.join(installed, "tallowmere-real")
    assert os.access(program, os.X_OK)
    if new_in_place:
        with open(program) as f:
            assert "new version started" in f.read()
        assert os.access(real, os.X_OK) and same_bytes(real, app_binary()), "the new bundle's program is whole"
    else:
        assert same_bytes(program, app_binary()), "the old bundle is unchanged"
        assert not os.path.exists(real)

    # Whatever the killed install left beside the bundle does not stop the
    # next one: a newer release is offered to the app started again (without
    # the fault), which comes up, serves (the killed process's socket is
    # replaced) and installs it.
    release2 = make_bundle(os.path.join(test_dir, "release2", "Tallowmere"), wrapper=True, version="0.3.0")
    with open(os.path.join(release2, "VERSION"), "w") as f:
        f.write("0.3.0\n")
    publish(origin, release2, "0.3.0", "Even faster", os.path.join(test_dir, "out2"))
    beside = os.path.dirname(installed)
    assert leftovers(beside), "the killed install left its folders beside the bundle"
    again = start_app(launcher, program, {RECORD_VAR: record})
    again.wait_for_load(LANDING, timeout=60)
    started = ["new version started"] if new_in_place else []
    assert lines(record) == started
    # The start removes them (before any install of its own begins).
    wait_until(lambda: not leftovers(beside), 30, "the killed install's folders to be removed")
    assert os.listdir(beside) == [os.path.basename(installed)]
    accept_offered_update(again)
    wait_until(lambda: os.path.exists(os.path.join(installed, "VERSION")), 90, "the 0.3.0 bundle in place")
    unpublish(origin, FEED)
    assert os.path.isfile(os.path.join(installed, BUNDLE_MARKER))
    # The restart runs the new bundle's program in the same process (a
    # restart from inside the wrapper goes to tallowmere-real directly).
    wait_until(lambda: runs(again.pid, real), 60, "the app to restart into the 0.3.0 bundle")
    again.wait_window(timeout=60)
    assert again.alive()


# The install helper (root's, run through the pkexec stand-in by an app of an
# unprivileged user) killed right after each of its steps: up to the exchange
# the old bundle stands, from then on the new one, whole and root's either way,
# and it starts; the next update clears the killed helper's staging folder.
@pytest.mark.parametrize("step", ["staged", "verified", "unpacked", "owned", "checked", "flushed", "swapped",
                                  "old-discarded"])
def test_install_helper_killed_after_each_step_leaves_a_complete_bundle_of_roots(
        launcher, origin, test_dir, step):
    require_fault_injection()
    key_dir()
    system_apps = os.path.join(test_dir, "system-apps")
    bundle = make_bundle(os.path.join(system_apps, "Tallowmere"), helper=True)
    os.chmod(system_apps, 0o755)
    release = make_bundle(os.path.join(test_dir, "release", "Tallowmere"), wrapper=True, version="0.2.0", helper=True)
    publish(origin, release, "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    try:
        user = os.path.join(test_dir, "user")
        os.makedirs(user)
        record = os.path.join(user, "record.txt")
        app = start_as_user(launcher, bundle, record, {HELPER_KILL_AT: step})
        choose_check_for_updates(app)  # a manual check: its failure shows a dialog
        answer(app, wait_dialog(app, "Update available"))
        answer(app, wait_dialog(app, "Tallowmere", timeout=90))  # "Failed to move the new app into place"
        app.stop()

        new_in_place = step in ("swapped", "old-discarded")
        program = os.path.join(bundle, "tallowmere")
        assert os.path.isfile(os.path.join(bundle, BUNDLE_MARKER))
        assert os.access(program, os.X_OK)
        if new_in_place:
            with open(program) as f:
                assert "new version started" in f.read()
            assert same_bytes(os.path.join(bundle, "tallowmere-real"), app_binary()), "the new program is whole"
        else:
            assert same_bytes(program, app_binary()), "the old bundle is unchanged"
        assert not_roots(bundle) == []
        staging = [n for n in os.listdir(system_apps) if n.startswith("tallowmere-staging-")]
        assert len(staging) == 1, "the killed helper left its staging folder"

        # The bundle starts as it stands. After the exchange (the staging
        # folder then holds the whole old bundle) an update of it runs to the
        # end and removes what the killed helper left; the unit tests clear
        # the folder of every other step the same way.
        unpublish(origin, FEED)
        if step == "swapped":
            release2 = make_bundle(os.path.join(test_dir, "release2", "Tallowmere"), wrapper=True, version="0.3.0", helper=True)
            with open(os.path.join(release2, "VERSION"), "w") as f:
                f.write("0.3.0\n")
            publish(origin, release2, "0.3.0", "Even faster", os.path.join(test_dir, "out2"))
        again = start_as_user(launcher, bundle, record)
        again.wait_for_load(LANDING, timeout=60)
        assert lines(record) == (["new version started"] if new_in_place else [])
        if step == "swapped":
            accept_offered_update(again)
            wait_until(lambda: os.path.exists(os.path.join(bundle, "VERSION")), 90, "the 0.3.0 bundle in place")
            unpublish(origin, FEED)
            assert os.listdir(system_apps) == ["Tallowmere"]
            assert not_roots(bundle) == []
    finally:
        unpublish(origin, FEED, *[n for n in os.listdir(origin.feed_dir) if n.startswith("tallowmere")])


def leftovers(folder):
    return [n for n in os.listdir(folder)
            if n.startswith(("tallowmere-update-", "tallowmere-backup-", "tallowmere-download-"))]


def runs(pid, program):
    try:
        return os.stat(f"/proc/{pid}/exe").st_ino == os.stat(program).st_ino
    except OSError:
        return False


# -- two launches at once ----------------------------------------------------


def test_launches_at_the_same_moment_end_with_one_serving_instance(launcher, x11):
    for round_ in range(5):
        apps = start_together(launcher, 2)

        def one_ended():
            ended = [a for a in apps if not a.alive()]
            return ended[0] if ended else None
        loser = wait_until(one_ended, 60, f"one of the two launches to end (round {round_})")
        assert loser.wait_exit() == 0, loser.log()
        survivor = next(a for a in apps if a is not loser)
        survivor.wait_window(timeout=60)
        assert survivor.alive()
        assert x11.visible_windows(loser.pid) == []
        assert socket_owners() == {survivor.pid}, f"round {round_}"
        # The survivor answers hand-offs: its hidden window comes back.
        survivor.request_close()
        survivor.wait_hidden()
        assert survivor.second_launch() == 0
        survivor.wait_shown()
        assert survivor.quit_via_tray() == 0


# -- window-state folder that cannot be written --------------------------------

GOOD = {"main": {"width": 1100, "height": 700, "x": 40, "y": 30, "prev_x": 40, "prev_y": 30,
                 "maximized": False, "visible": True, "decorated": True, "fullscreen": False}}


def write_good(home):
    os.makedirs(os.path.dirname(window_state_file(home)), exist_ok=True)
    with open(window_state_file(home), "w") as f:
        json.dump(GOOD, f, indent=2)


def read_state(home):
    try:
        with open(window_state_file(home), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


@pytest.mark.parametrize("kind", ["full", "read-only"])
@pytest.mark.parametrize("earlier_file", [True, False], ids=["with-file", "no-file"])
def test_window_state_folder_that_cannot_be_written(launcher, home, kind, earlier_file):
    if earlier_file:
        write_good(home)
    before = read_state(home)
    folder = os.path.dirname(window_state_file(home))
    with mounted_over(folder, kind):
        app = launcher.start()
        first_landing(app)
        expected = (1100, 700) if earlier_file else (1440, 900)
        wait_until(lambda: app.geometry()[2:] == expected, 10, f"the size {expected}")
        app.x11.run("xdotool", "windowsize", "--sync", str(app.wid), "1200", "760")
        wait_until(lambda: app.geometry()[2:] == (1200, 760), 10, "the new size")
        assert app.quit_via_tray() == 0
        after = read_state(home)
        # The file is written in place at exit: it is the old one where the
        # folder refused the write; on the full file system it is the whole
        # new record or a damaged one, cut where the space ran out.
        if kind == "read-only":
            assert after == before, after
        elif earlier_file:
            # Truncating the old file frees the room the new record needs.
            assert size_recorded(after) == (1200, 760), after
        else:
            # Not one byte fits: the new file stays empty.
            assert after == b"", after

        # The next start, on the same folder, uses what the file holds when it
        # reads as a record, and the defaults when it is damaged or absent.
        expected = size_recorded(after) or (1440, 900)
        again = launcher.start()
        first_landing(again)
        wait_until(lambda: again.geometry()[2:] == expected, 10, f"the size {expected}")
        assert again.quit_via_tray() == 0


def size_recorded(text):
    try:
        record = json.loads(text)["main"]
        return (record["width"], record["height"])
    except (TypeError, ValueError, KeyError):
        return None


# -- an origin that breaks its answers -----------------------------------------


def go_and_wait_for_request(origin, path):
    """Sends the window to `path` of the origin and waits until it asks for it;
    gives the origin's mark from before the request."""
    mark = origin.mark()
    origin.command("go", url=ORIGIN + path)
    wait_until(lambda: any(r["path"] == path for r in origin.requests(mark)), 20,
               f"the window to ask for {path}")
    return mark


@pytest.mark.parametrize("fault", ["close-after-headers", "close-mid-body", "garbage"])
def test_broken_answers_leave_the_shell_responsive_and_the_page_recovers(app, origin, fault):
    first_landing(app)
    path = f"/tasks/broken/{fault}"  # an app page: no marketing redirect
    origin.control(path, fault=fault)
    try:
        go_and_wait_for_request(origin, path)
    finally:
        origin.control(path)  # healthy again
    # The window still answers: closing hides it, a second launch shows it
    # again and its deep link loads a page of the origin.
    app.request_close()
    app.wait_hidden()
    mark = origin.mark()
    assert app.second_launch("tallowmere://tasks") == 0
    app.wait_shown()

    def loaded(after):
        return lambda: any(r["data"]["kind"] == "load" and r["data"]["isTop"] and r["data"]["href"] == f"{ORIGIN}/tasks"
                           for r in origin.reports(after))
    try:
        wait_until(loaded(mark), 15, "the deep link's page after the broken answer")
    except AssertionError:
        # Seen with a body cut half-way: the web engine asks the origin for
        # the next page but never shows it. One more hand-off must then work.
        assert fault == "close-mid-body", "the deep link's page did not load"
        mark = origin.mark()
        assert app.second_launch("tallowmere://tasks") == 0
        wait_until(loaded(mark), 30, "the deep link's page, asked for again")


@pytest.mark.parametrize("fault", ["hold-headers", "trickle"])
def test_slow_answers_leave_the_shell_responsive_and_the_page_arrives(app, origin, fault):
    first_landing(app)
    path = f"/tasks/slow/{fault}"
    origin.control(path, fault=fault)
    try:
        mark = go_and_wait_for_request(origin, path)
        # While the answer is outstanding the shell handles its window and hand-offs.
        app.request_close()
        app.wait_hidden()
        assert app.second_launch() == 0
        app.wait_shown()
        if fault == "hold-headers":
            origin.release(path)
        origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == ORIGIN + path,
                               60, after=mark, what=f"the slow page {path}")
    finally:
        origin.release(path)
        origin.control(path)


# -- an exception during the setup -------------------------------------------


def test_an_exception_during_setup_ends_the_start_with_the_fatal_message(launcher):
    require_fault_injection()
    app = start_app(launcher, extra_env={"TALLOWMERE_FAULT_SETUP": "throw-after-window"}, wait_window=False)
    assert app.wait_exit(30) == 1
    assert "error while building Tallowmere: injected fault after the main window" in app.log()
    assert socket_owners() == set()
