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
from helpers_updates import (FEED, USER_ID, answer, choose_check_for_updates, file_system_of_its_own, key_dir,
                             make_bundle, not_roots, pkexec_record, publish, start_as_user, start_from_bundle,
                             unpublish, wait_dialog, wait_started)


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


# -- a bundle in a folder of root's, the app run by an unprivileged user -------


@pytest.fixture
def system_install(test_dir, origin):
    """<test>/system-apps/Tallowmere with the install helper, root's and
    writable by root alone, as an administrator installs it; the feed is taken
    down afterwards."""
    key_dir()
    system_apps = os.path.join(test_dir, "system-apps")
    bundle = make_bundle(os.path.join(system_apps, "Tallowmere"), helper=True)
    for path in (system_apps, bundle):
        os.chmod(path, 0o755)
    yield bundle
    unpublish(origin, FEED, *[n for n in os.listdir(origin.feed_dir) if n.startswith("tallowmere")])


def user_record(test_dir):
    folder = os.path.join(test_dir, "user")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, "record.txt")


def shared_write_release(test_dir):
    """The new release, with a folder and a file that ask for write bits of
    group and others."""
    release = make_bundle(os.path.join(test_dir, "release", "Tallowmere"), wrapper=True, version="0.2.0", helper=True)
    os.makedirs(os.path.join(release, "share"))
    with open(os.path.join(release, "share", "notes.txt"), "w") as f:
        f.write("notes\n")
    os.chmod(os.path.join(release, "share", "notes.txt"), 0o666)
    os.chmod(os.path.join(release, "share"), 0o777)
    return release


def test_an_update_of_a_bundle_of_roots_stays_roots_and_starts_the_new_version(
        launcher, origin, system_install, test_dir):
    publish(origin, shared_write_release(test_dir), "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    record = user_record(test_dir)
    app = start_as_user(launcher, system_install, record)
    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Update available"))  # Return: "Update now"

    wait_started(record)
    unpublish(origin, FEED)
    with open(record) as f:
        assert f.read() == "new version started\n"
    assert os.path.isfile(os.path.join(system_install, "tallowmere-real"))
    assert os.path.isfile(os.path.join(system_install, "share", "notes.txt"))
    # The bundle and everything in it are root's, and no one else may write any of it.
    assert not_roots(system_install) == []
    assert os.listdir(os.path.dirname(system_install)) == ["Tallowmere"], "no staging folder or old bundle is left"

    # The helper of the installed bundle ran by its absolute path, through
    # /usr/bin/pkexec, with the downloaded package (never an unpacked tree).
    with open(pkexec_record(launcher)) as f:
        argv = f.read().splitlines()
    assert argv[0] == os.path.join(system_install, "tallowmere-install-helper")
    options = dict(zip(argv[1::2], argv[2::2]))
    assert sorted(options) == ["--expect-version", "--package", "--program", "--signature"]
    assert options["--expect-version"] == "0.2.0"
    assert options["--program"] == "tallowmere"
    assert os.path.basename(os.path.dirname(options["--package"])).startswith("tallowmere-download-")
    assert not os.path.exists(options["--package"]), "the download is deleted after the install"
    # The new version came up as the user, in the same process.
    app.wait_window(timeout=30)
    assert app.alive()


def test_a_dismissed_administrator_request_leaves_the_bundle_and_unpacks_nothing(
        launcher, origin, system_install, test_dir):
    publish(origin, shared_write_release(test_dir), "0.2.0", "Faster start", os.path.join(test_dir, "out"))
    before = sorted(os.listdir(system_install))
    record = user_record(test_dir)
    # The app's temporary folder is on a file system of its own, as /tmp often is.
    with file_system_of_its_own(os.path.join(test_dir, "temp")) as temp:
        os.chown(temp, USER_ID, USER_ID)
        app = start_as_user(launcher, system_install, record, {"TMPDIR": temp, "TM_PKEXEC_ANSWER": "dismiss"})
        choose_check_for_updates(app)
        answer(app, wait_dialog(app, "Update available"))
        answer(app, wait_dialog(app, "Tallowmere"))  # "Failed to move the new app into place"

        with open(pkexec_record(launcher)) as f:
            argv = f.read().splitlines()
        assert argv[0] == os.path.join(system_install, "tallowmere-install-helper")
        package = argv[argv.index("--package") + 1]
        assert os.path.dirname(os.path.dirname(package)) == temp, "the package was downloaded to the temp folder"
        assert os.listdir(temp) == [], "nothing is left in the temp folder, and nothing was unpacked there"
        assert sorted(os.listdir(system_install)) == before, "the installed bundle is unchanged"
        assert not_roots(system_install) == []
        assert not os.path.exists(record)
        assert app.alive()
