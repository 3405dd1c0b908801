"""The app on a network where only a proxy leads out: a tunnelling proxy on a
loopback address, named either by https_proxy or only by the desktop's proxy
settings, and the app's own name lookups send the hosted domain to an address
where nothing listens. The web view, the connectivity probe and the update
client must all take the proxy."""

import os

import pytest

from harness.a11y import A11yBus, find
from harness.procs import wait_until
from harness.proxy import ConnectProxy
from helpers_a11y import wait_tree
from helpers_chrome import go
from helpers_navigation import LANDING, current_page, offline_button, wait_offline_page
from helpers_proxy import (IN_DESKTOP_SETTINGS, IN_ENVIRONMENT, PROXY_VARIABLES, curl_alone, is_probe_tunnel,
                           is_updater_tunnel, start_behind_proxy)
from helpers_updates import (FEED, answer, choose_check_for_updates, key_dir, make_bundle, publish, unpublish,
                             wait_dialog, RECORD_VAR)

DASHBOARD = "https://app.tallowmere.test/dashboard"

# Where the proxy is set: in https_proxy (which libcurl also reads by itself),
# or only in the desktop's settings (which only the system's resolver reads).
WHERE_SET = pytest.mark.parametrize("set_in", [IN_ENVIRONMENT, IN_DESKTOP_SETTINGS])


@pytest.fixture
def proxy(test_dir):
    """The tunnelling proxy on 127.0.0.4:3128 for this test."""
    p = ConnectProxy(test_dir)
    p.start()
    yield p
    p.stop()


@WHERE_SET
def test_the_app_loads_and_probes_through_the_proxy_and_stays_online(launcher, origin, world, home, proxy, set_in):
    app = start_behind_proxy(launcher, proxy, set_in)
    app.wait_for_load(LANDING, timeout=30)
    # The window's first load started a probe; it asked the proxy for a
    # tunnel to the hosted domain, was granted it and closed it unused.
    first = proxy.wait_for(is_probe_tunnel, 30, what="the first probe's tunnel")
    assert first["status"] == 200

    mark = proxy.mark()
    go(app, DASHBOARD, timeout=30)
    probe = proxy.wait_for(is_probe_tunnel, 30, after=mark, what="the probe of the navigation")
    assert probe["status"] == 200
    # The page itself came through the proxy too.
    assert any(r["event"] == "open" and r["target"] == "app.tallowmere.test:443" for r in proxy.records()[mark:])

    # Both probes said reachable: the window is still on the app page.
    assert current_page(origin)["href"] == DASHBOARD
    assert offline_button(world.env(home), app.wid) is None


def test_with_the_proxy_stopped_the_offline_page_appears(launcher, origin, world, home, proxy):
    app = start_behind_proxy(launcher, proxy)
    app.wait_for_load(LANDING, timeout=30)
    proxy.wait_for(is_probe_tunnel, 30, what="the first probe's tunnel")
    assert offline_button(world.env(home), app.wid) is None

    proxy.stop()
    # Reload: a navigation inside the app, which starts a probe. Under load a
    # key press can reach the window before it has the focus again: a press
    # is repeated (bounded) until the page changes.
    for _ in range(3):
        app.key("ctrl+r")
        try:
            wait_offline_page(app, world.env(home), timeout=20)
            break
        except AssertionError:
            continue
    else:
        raise AssertionError("the offline page did not appear after three reloads with the proxy stopped")


@WHERE_SET
def test_update_check_and_download_go_through_the_proxy(launcher, origin, world, proxy, test_dir, set_in):
    key_dir()
    installed = make_bundle(os.path.join(test_dir, "apps", "Tallowmere"))
    release = make_bundle(os.path.join(test_dir, "release", "Tallowmere"), wrapper=True, version="0.2.0")
    package = publish(origin, release, "0.2.0", "Through the proxy", os.path.join(test_dir, "out"))
    record = os.path.join(test_dir, "record.txt")
    try:
        if set_in == IN_DESKTOP_SETTINGS:
            # libcurl left to itself reads no proxy in this world: it goes
            # direct and is refused. The update below can only reach the
            # origin through the resolver's answer the app hands to libcurl.
            mark = proxy.mark()
            status, error = curl_alone(launcher, proxy, set_in, "https://tallowmere.test/downloads/" + FEED)
            assert status == 7, (status, error)  # could not connect
            assert proxy.records()[mark:] == []

        app = start_behind_proxy(launcher, proxy, set_in, program=os.path.join(installed, "tallowmere"),
                                 env={RECORD_VAR: record})
        app.wait_for_load(LANDING, timeout=30)
        origin_mark, proxy_mark = origin.mark(), proxy.mark()

        choose_check_for_updates(app)
        answer(app, wait_dialog(app, "Update available"))  # Return: "Update now"
        wait_until(lambda: os.path.exists(record), 60, "the new bundle's program to start")
    finally:
        unpublish(origin, FEED, package, package + ".minisig")

    # The feed and the package reached the origin from the update client,
    # whose only way there is the proxy (TLS to the origin verified inside it);
    # the proxy tunnelled the update client's own requests to the update host.
    updater = [r["path"] for r in origin.requests(origin_mark)
               if (r["userAgent"] or "").startswith("tallowmere-updater/")]
    assert "/downloads/" + FEED in updater, updater
    assert "/downloads/" + package in updater, updater
    proxy.wait_for(is_updater_tunnel, 30, after=proxy_mark, what="the update client's tunnel to the update host")
    with open(record) as f:
        assert f.read() == "new version started\n"


class _ProxyNamed:
    """A proxy address for https_proxy where nothing listens."""

    def __init__(self, url):
        self.url = url


def failed_check_text(app, bus):
    """Chooses Check for Updates, waits for the failure dialog and returns its
    text as the accessibility tree reads it; the dialog is then closed."""
    choose_check_for_updates(app)
    dialog = wait_dialog(app, "Tallowmere")
    tree = wait_tree(bus, app,
                     lambda t: find(t, role="label", name=lambda n: n.startswith("Could not check for updates.")),
                     "the failed check's text")
    answer(app, dialog)
    return "\n".join(n["name"] for n in find(tree, role="label"))


@pytest.fixture
def a11y_bus(world, test_dir):
    bus = A11yBus(test_dir, world.env())
    bus.start()
    yield bus
    bus.stop()


def test_a_proxy_password_never_reaches_the_failed_check_dialog(launcher, a11y_bus):
    # A password with a blank in it, which libcurl cannot read inside a proxy
    # address (its error would quote the address whole); nothing listens
    # there, so the check fails.
    user, password = "tm-proxy-user", "pa ss"
    app = start_behind_proxy(launcher, _ProxyNamed(f"http://{user}:{password}@127.0.0.4:3128"),
                             env={"NO_AT_BRIDGE": "0"})
    text = failed_check_text(app, a11y_bus)
    # The failure is the proxy's: the request went to it, credentials apart.
    assert "127.0.0.4" in text, text
    for secret in (user, password, "pa%20ss", "@127.0.0.4"):
        assert secret not in text, (secret, text)


def test_a_proxy_answer_that_cannot_be_used_never_sends_the_check_direct(launcher, origin, a11y_bus):
    # The desktop names a proxy of a kind no client here speaks; the direct
    # route to the origin is open, and must not be taken.
    env = {k: v for k, v in a11y_bus.app_env(launcher.world.env(launcher.home)).items() if k not in PROXY_VARIABLES}
    env["https_proxy"] = "quic://127.0.0.4:3128"
    app = launcher.start(env=env)
    mark = origin.mark()
    text = failed_check_text(app, a11y_bus)
    assert "the system's proxy settings name no proxy that can be used" in text, text
    updater = [r for r in origin.requests(mark) if (r["userAgent"] or "").startswith("tallowmere-updater/")]
    assert updater == []
