"""Updates seen from the outside: the app runs from an installed bundle folder,
the stand-in origin serves the feed and packages made by scripts/make-release,
the menu and the dialogs are driven by real key presses."""

import os

import pytest

from helpers_updates import (FEED, answer, choose_check_for_updates, key_dir, make_bundle, publish,
                             start_from_bundle, unpublish, wait_dialog, wait_started)


@pytest.fixture
def installed(test_dir, origin):
    """The installed bundle folder <test>/apps/Tallowmere; the feed is taken
    down afterwards so that no later app sees a release."""
    key_dir()
    bundle = make_bundle(os.path.join(test_dir, "apps", "Tallowmere"))
    yield bundle
    unpublish(origin, FEED, *[n for n in os.listdir(origin.feed_dir) if n.startswith("tallowmere")])


def release_of(test_dir, name="release"):
    return make_bundle(os.path.join(test_dir, name, "Tallowmere"), wrapper=True)


def test_manual_check_with_the_current_version_says_it_is_up_to_date(launcher, origin, installed, test_dir):
    publish(origin, release_of(test_dir), "0.1.3", "Same as before", os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    app = start_from_bundle(launcher, installed, record)
    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Tallowmere"))
    assert app.alive()
    assert not os.path.exists(record)
    assert os.path.isfile(os.path.join(installed, "tallowmere"))
    assert not os.path.exists(os.path.join(installed, "tallowmere-real")), "nothing was installed"


def test_update_now_installs_the_new_bundle_and_restarts_into_it(launcher, origin, installed, test_dir):
    publish(origin, release_of(test_dir), "0.2.0", "Faster start", os.path.join(test_dir, "out"))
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


def test_missing_package_ends_in_the_failed_dialog(launcher, origin, installed, test_dir):
    package = publish(origin, release_of(test_dir), "0.2.0", "Faster start", os.path.join(test_dir, "out"))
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
