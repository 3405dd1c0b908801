"""The update client's transport, seen from the network: the real HTTP client
(tm_http_get runs it with the updater's request settings) and the app's
manual check, against the stand-in origin. https only, redirects included,
and a transfer that stops delivering ends."""

import os
import subprocess

import pytest

from conftest import app_binary
from harness.procs import wait_until
from helpers_updates import (FEED, answer, choose_check_for_updates, dialogs, make_bundle, publish,
                             start_from_bundle, unpublish, wait_dialog)

BASE = "https://tallowmere.test/downloads/"


def http_get(url, *args, timeout=90):
    """(exit status, output) of the real client fetching url."""
    tool = os.environ.get("TM_HTTP_GET") or os.path.join(os.path.dirname(app_binary()), "tm_http_get")
    if not os.access(tool, os.X_OK):
        pytest.fail("no tm_http_get to test with: set TM_HTTP_GET or build the tm_http_get target")
    r = subprocess.run([tool, url, *args], capture_output=True, text=True, timeout=timeout)
    return r.returncode, r.stdout.strip()


def paths_requested(origin, mark):
    return [r["path"] for r in origin.requests(mark)]


@pytest.fixture
def transport(origin):
    """A feed file and its redirect target on the origin; controls and files
    are taken away afterwards."""
    origin.write_feed("transport.json", '{"version":"0.2.0"}')
    origin.write_feed("transport-target.json", '{"version":"0.9.9"}')
    yield
    for path in ("/downloads/transport.json", "/downloads/stalled.bin", "/app/stalled"):
        origin.control(path)
    unpublish(origin, "transport.json", "transport-target.json", "stalled.bin")


def test_a_redirect_to_http_fails_the_request_without_fetching_it(origin, transport):
    origin.control("/downloads/transport.json", redirect="http://tallowmere.test/downloads/transport-target.json")
    mark = origin.mark()
    code, out = http_get(BASE + "transport.json")
    assert code == 1, out
    assert out.startswith(f"error sending request for url ({BASE}transport.json): "), out
    assert "http" in out.split(": ", 1)[1].lower(), out
    assert paths_requested(origin, mark) == ["/downloads/transport.json"]


def test_a_redirect_within_https_is_followed(origin, transport):
    origin.control("/downloads/transport.json", redirect="https://www.tallowmere.test/downloads/transport-target.json")
    code, out = http_get(BASE + "transport.json")
    assert (code, out) == (0, "status 200 bytes 19")


def test_a_plain_http_address_is_refused_before_any_connection(origin, transport):
    mark = origin.mark()
    code, out = http_get("http://tallowmere.test/downloads/transport-target.json")
    assert code == 1
    assert out.startswith("error sending request for url (http://tallowmere.test/downloads/transport-target.json): ")
    assert paths_requested(origin, mark) == []


@pytest.mark.parametrize("where", ["before the headers", "half-way through the body"])
def test_a_transfer_that_stops_delivering_ends(origin, transport, where):
    # The updater's window is 60 s; the tool shortens it to 2 s.
    if where == "before the headers":
        url, path = "https://tallowmere.test/app/stalled", "/app/stalled"
        origin.control(path, fault="hold-headers")
        expected = f"error sending request for url ({url}): "
    else:
        origin.write_feed("stalled.bin", b"x" * 65536)
        url, path = BASE + "stalled.bin", "/downloads/stalled.bin"
        origin.control(path, hold=True)
        expected = f"error reading response body for url ({url}): "
    try:
        code, out = http_get(url, "--low-speed-seconds", "2")
    finally:
        origin.release(path)
    assert code == 1, out
    assert out.startswith(expected), out
    assert "too slow" in out.lower(), out


# ---- the app --------------------------------------------------------------------

@pytest.fixture
def feed_cleanup(origin):
    yield
    origin.control("/downloads/" + FEED)
    unpublish(origin, FEED, "latest-plain.json",
              *[n for n in os.listdir(origin.feed_dir) if n.startswith("tallowmere")])


def test_a_feed_redirected_to_http_ends_in_the_failed_dialog(launcher, origin, test_dir, feed_cleanup):
    installed = make_bundle(os.path.join(test_dir, "apps", "Tallowmere"))
    out = os.path.join(test_dir, "out")
    publish(origin, make_bundle(os.path.join(test_dir, "release", "Tallowmere"), wrapper=True, version="0.2.0"), "0.2.0", "New", out)
    # Over plain http the same feed would offer the release.
    with open(os.path.join(out, FEED), "rb") as f:
        origin.write_feed("latest-plain.json", f.read())
    origin.control("/downloads/" + FEED, redirect="http://tallowmere.test/downloads/latest-plain.json")
    mark = origin.mark()
    app = start_from_bundle(launcher, installed, os.path.join(test_dir, "record.txt"))
    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Tallowmere"))  # "Could not check for updates." — not the prompt
    assert "/downloads/latest-plain.json" not in paths_requested(origin, mark)
    assert not [t for _, t in dialogs(app) if t == "Update available"]
    assert app.alive()


def test_a_package_managed_copy_tells_about_a_release_and_installs_nothing(launcher, origin, test_dir,
                                                                            feed_cleanup):
    copy = make_bundle(os.path.join(test_dir, "usr-lib", "tallowmere"))
    os.remove(os.path.join(copy, ".tallowmere-bundle"))  # what the package manager installs
    publish(origin, make_bundle(os.path.join(test_dir, "release", "Tallowmere"), wrapper=True, version="0.2.0"), "0.2.0", "New",
            os.path.join(test_dir, "out"))
    mark = origin.mark()
    app = start_from_bundle(launcher, copy, os.path.join(test_dir, "record.txt"))
    choose_check_for_updates(app)
    answer(app, wait_dialog(app, "Update available"))
    wait_until(lambda: not dialogs(app), 10, "the dialog to close")
    requested = paths_requested(origin, mark)
    assert "/downloads/" + FEED in requested
    assert not [p for p in requested if p.endswith(".tar.gz")], "nothing is downloaded"
    assert sorted(os.listdir(copy)) == ["tallowmere"]
    assert app.alive()
