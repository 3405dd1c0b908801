"""Updates seen from the outside: the app runs from an installed bundle folder,
the stand-in origin serves the feed and packages made by scripts/make-release,
the menu and the dialogs are driven by real key presses."""

import os
import subprocess
import time

import pytest

from harness.app import IDENTIFIER, App
from harness.configuration import configured_version
from harness.procs import Proc, wait_until
from helpers_commands import go, ready
from helpers_downloads import LauncherRecorder
from helpers_navigation import LANDING, ORIGIN, current_page
from helpers_updates import (FEED, answer, choose_check_for_updates, file_system_of_its_own, key_dir, make_bundle,
                             publish, start_from_bundle, unpublish, wait_dialog, wait_started)


@pytest.fixture
def installed(test_dir, origin):
    """The installed bundle folder <test>/apps/Tallowmere; the feed is taken
    down afterwards so that no later app sees a release."""
    key_dir()
    bundle = make_bundle(os.path.join(test_dir, "apps", "Tallowmere"))
    yield bundle
    unpublish(origin, FEED, *[n for n in os.listdir(origin.feed_dir) if n.startswith("tallowmere")])


def release_of(test_dir, version, name="release"):
    return make_bundle(os.path.join(test_dir, name, "Tallowmere"), wrapper=True, version=version)


def test_manual_check_with_the_current_version_says_it_is_up_to_date(launcher, origin, installed, test_dir):
    publish(origin, release_of(test_dir, configured_version()), configured_version(), "Same as before",
            os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    app = start_from_bundle(launcher, installed, record)
    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Tallowmere"))
    assert app.alive()
    assert not os.path.exists(record)
    assert os.path.isfile(os.path.join(installed, "tallowmere"))
    assert not os.path.exists(os.path.join(installed, "tallowmere-real")), "nothing was installed"


def test_update_now_installs_the_new_bundle_and_restarts_into_it(launcher, origin, installed, test_dir):
    publish(origin, release_of(test_dir, "0.2.0"), "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    app = start_from_bundle(launcher, installed, record)
    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Update available"))  # Return: the default answer, "Update now"

    wait_started(record)
    unpublish(origin, FEED)  # the restarted app must not be offered the release again
    with open(record) as f:
        assert f.read() == "new version started\n"
    with open(os.path.join(installed, "tallowmere")) as f:
        assert "new version started" in f.read()
    assert os.path.isfile(os.path.join(installed, "tallowmere-real"))
    assert os.path.isfile(os.path.join(installed, ".tallowmere-bundle"))
    # Nothing but the bundle is left beside it (no backup or extraction folder).
    assert os.listdir(os.path.dirname(installed)) == ["Tallowmere"]
    # The restart replaced the process image: the same process shows a window again.
    app.wait_window(timeout=30)
    assert app.alive()


def test_the_restart_after_an_update_does_not_replay_the_deep_link_of_the_start(launcher, origin, installed,
                                                                                test_dir):
    # The deep link the app was started with may carry a one-time sign-in code.
    link_page = f"{ORIGIN}/settings/account?code=once"
    publish(origin, release_of(test_dir, "0.2.0"), "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    app = start_from_bundle(launcher, installed, record, args=["tallowmere:///settings/account?code=once"])
    app.wait_for_load(link_page, timeout=30)
    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Update available"))

    wait_started(record)
    mark = origin.mark()
    unpublish(origin, FEED)
    app.wait_window(timeout=30)
    # The new instance opens the landing page and never the link.
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == LANDING, 30, after=mark,
                           what="the landing page in the new version")
    assert current_page(origin)["href"] == LANDING
    hrefs = [r["data"].get("href") for r in origin.reports(mark) if r["data"].get("kind") == "load"]
    assert link_page not in hrefs


def requests_for(origin, path, after):
    return [r for r in origin.requests(after) if r["path"] == path]


def wait_request(origin, path, after, what):
    return wait_until(lambda: (requests_for(origin, path, after) or [None])[0], 30, what)


def test_an_update_keeps_the_session_cookie_and_an_ordinary_quit_ends_it(launcher, origin, installed, test_dir):
    publish(origin, release_of(test_dir, "0.2.0"), "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    app = start_from_bundle(launcher, installed, record)
    ready(app)
    # The site signs in with a cookie that has no expiry: the engine keeps it
    # in memory only.
    go(app, f"{ORIGIN}/auth/sign-in?token=t0k3n")
    mark = origin.mark()
    go(app, LANDING)
    assert requests_for(origin, "/desktop", mark)[0]["cookie"] == "tm_session=t0k3n"

    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Update available"))
    wait_started(record)
    mark = origin.mark()
    unpublish(origin, FEED)
    app.wait_window(timeout=30)
    # The new version's first request is already signed in.
    first = wait_request(origin, "/desktop", mark, "the new version's landing page")
    assert first["cookie"] == "tm_session=t0k3n"
    # The file that carried it is gone.
    carried = os.path.join(app.env["XDG_RUNTIME_DIR"], IDENTIFIER, "session-cookies.json")
    assert not os.path.lexists(carried)

    # An ordinary quit ends the session, as it always did.
    assert app.quit_via_tray() == 0
    assert not os.path.lexists(carried)
    mark = origin.mark()
    start_from_bundle(launcher, installed, record)
    again = wait_request(origin, "/desktop", mark, "the landing page after the quit")
    assert "tm_session" not in (again["cookie"] or "")


def test_the_update_download_shows_its_progress_on_the_launcher_entry(launcher, origin, installed, test_dir, world):
    recorder = LauncherRecorder(world, test_dir)
    try:
        package = publish(origin, release_of(test_dir, "0.2.0"), "0.2.0", "Faster start",
                          os.path.join(test_dir, "out"))
        # Half the package, then the origin holds the rest back.
        held = "/downloads/" + package
        origin.control(held, hold=True)
        record = os.path.join(test_dir, "record.txt")
        app = start_from_bundle(launcher, installed, record)
        choose_check_for_updates(app)
        answer(app, wait_dialog(app, "Update available"))
        try:
            shown = wait_until(lambda: [u for u in recorder.updates()
                                        if u["progress-visible"] is True and 0 < u["progress"] < 1], 30,
                               "the update's progress on the launcher entry")
            assert shown[0]["app_uri"] == f"application://{IDENTIFIER}.desktop"
        finally:
            origin.release(held)
            origin.control(held)
        wait_started(record)
        unpublish(origin, FEED)
        # Gone once the download has ended: the last word is "hidden".
        def hidden():
            updates = recorder.updates()
            return updates[-1] if updates and updates[-1]["progress-visible"] is False else None
        wait_until(hidden, 15, "the progress to be hidden")
    finally:
        recorder.stop()


def locked(path):
    """Whether a process holds the flock of path (flock -n gives up at once)."""
    return subprocess.run(["/usr/bin/flock", "-n", "-x", path, "true"], capture_output=True).returncode != 0


def test_the_start_removes_only_leftovers_that_no_process_holds(launcher, origin, installed, test_dir):
    # Beside the bundle: the extraction folder of an install another instance
    # runs now, and one of an install that was killed; in the download folder
    # the same for a download (with the engine's file of its bytes). All are
    # older than the start: the date alone would call every one a leftover.
    beside = os.path.dirname(installed)
    downloads = os.path.join(launcher.home.home, "Downloads")
    in_use = os.path.join(beside, "tallowmere-update-inuse")
    abandoned = os.path.join(beside, "tallowmere-update-killed")
    partial = os.path.join(downloads, ".tallowmere-download-inuse")
    partial_bytes = partial + ".wkdownload"
    partial_abandoned = os.path.join(downloads, ".tallowmere-download-killed")
    for folder in (os.path.join(in_use, "deep"), abandoned, downloads):
        os.makedirs(folder, exist_ok=True)
    for path in (os.path.join(in_use, "deep", "file"), partial, partial_bytes, partial_abandoned):
        with open(path, "w") as f:
            f.write("being written")
    an_hour_ago = time.time() - 3600
    for path in (in_use, abandoned, partial, partial_bytes, partial_abandoned):
        os.utime(path, (an_hour_ago, an_hour_ago))
    holder = Proc("holder", ["/usr/bin/flock", "-x", in_use, "/usr/bin/flock", "-x", partial, "sleep", "600"],
                  log_path=os.path.join(test_dir, "holder.log"))
    try:
        wait_until(lambda: locked(in_use) and locked(partial), 10, "the other instance's locks")
        app = start_from_bundle(launcher, installed, os.path.join(test_dir, "record.txt"))
        app.wait_for_load(LANDING, timeout=30)
        wait_until(lambda: not os.path.lexists(abandoned) and not os.path.lexists(partial_abandoned), 30,
                   "the killed install's folder and the killed download's file to be removed")
        assert app.quit_via_tray() == 0
        with open(os.path.join(in_use, "deep", "file")) as f:
            assert f.read() == "being written"
        assert os.path.isfile(partial) and os.path.isfile(partial_bytes)
    finally:
        holder.stop()


def test_missing_package_ends_in_the_failed_dialog(launcher, origin, installed, test_dir):
    package = publish(origin, release_of(test_dir, "0.2.0"), "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    unpublish(origin, package)  # the feed names a package the origin answers 404 for
    record = os.path.join(test_dir, "record.txt")
    app = start_from_bundle(launcher, installed, record)
    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Update available"))
    # The failed dialog's text is not readable through X; its title is.
    answer(app, wait_dialog(app, "Tallowmere"))
    assert app.alive()
    assert not os.path.exists(record)
    assert not os.path.exists(os.path.join(installed, "tallowmere-real")), "the installed bundle is unchanged"


# The privileged step's recording stand-in: notes its arguments, then answers
# as pkexec does when the user dismisses the request.
PKEXEC = """#!/bin/sh
printf '%s\\n' "$@" > "$TM_PKEXEC_RECORD"
exit 126
"""


def test_a_bundle_in_a_folder_of_another_user_reaches_the_privileged_move(launcher, origin, installed, test_dir):
    # The installed bundle lies in a folder of another user, and the app runs
    # without the capabilities that let root write there anyway.
    system_apps = os.path.join(test_dir, "system-apps")
    os.makedirs(system_apps)
    bundle = os.path.join(system_apps, "Tallowmere")
    os.rename(installed, bundle)
    os.chown(system_apps, 12345, 12345)
    os.chmod(system_apps, 0o755)
    stand_ins = os.path.join(test_dir, "bin")
    os.makedirs(stand_ins)
    with open(os.path.join(stand_ins, "pkexec"), "w") as f:
        f.write(PKEXEC)
    os.chmod(os.path.join(stand_ins, "pkexec"), 0o755)
    record = os.path.join(test_dir, "pkexec.txt")
    publish(origin, release_of(test_dir, "0.2.0"), "0.2.0", "Faster start", os.path.join(test_dir, "out"))

    # The app's temporary folder is on a file system of its own, as /tmp often
    # is: the download and the unpacked bundle land there, and a rename from
    # there into the bundle's folder fails with "Invalid cross-device link".
    with file_system_of_its_own(os.path.join(test_dir, "temp")) as temp:
        assert os.stat(temp).st_dev != os.stat(system_apps).st_dev
        env = dict(launcher.world.env(launcher.home))
        env["PATH"] = stand_ins + ":" + env.get("PATH", "/usr/bin:/bin")
        env["TM_PKEXEC_RECORD"] = record
        env["TMPDIR"] = temp
        app = App("/usr/bin/setpriv", env, launcher.home, launcher.x11, launcher.tray_host, launcher.world.origin,
                  os.path.join(launcher.test_dir, f"app-{len(launcher.apps)}.log"),
                  ["--bounding-set=-dac_override,-dac_read_search,-fowner", "--", os.path.join(bundle, "tallowmere")])
        launcher.apps.append(app)
        app.wait_window()
        choose_check_for_updates(app)
        answer(app, wait_dialog(app, "Update available"))
        answer(app, wait_dialog(app, "Tallowmere"))  # "Failed to move the new app into place"

        wait_until(lambda: os.path.exists(record), 10, "the privileged step to be asked")
        with open(record) as f:
            argv = f.read().splitlines()
        assert argv[:2] == ["/bin/sh", "-c"]
        assert argv[3:5] == ["sh", bundle]
        assert os.path.dirname(argv[5]) == temp, "the new bundle was unpacked on the other file system"
        assert os.path.basename(argv[5]).startswith("tallowmere-update-")
        assert not os.path.exists(argv[5]), "the extraction folder is deleted after the refusal"
        assert not os.path.exists(os.path.join(bundle, "tallowmere-real")), "the installed bundle is unchanged"
        assert app.alive()
