"""The main window and the desktop bootstrap script, seen from the outside:
the window on the test display, and what the pages report to the stand-in
origin."""

import pytest

from harness.configuration import configured_version
from harness.procs import wait_until

ORIGIN = "https://tallowmere.test"
LANDING = ORIGIN + "/desktop"
VERSION = configured_version()


def landing(app):
    """The first landing page's load report."""
    return app.wait_for_load(LANDING, timeout=30)["data"]


def visit(app, origin, url, expect, timeout=20):
    """Steers the current page to url, waits for the page expect to load, then
    leaves for a sentinel app page. Returns every top-level load report in
    between: a redirect that should not happen shows up as an extra load."""
    mark = origin.mark()
    origin.command("go", url=url)
    arrived = origin.wait_for_report(
        lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == expect,
        timeout, after=mark, what=f"{expect} to load")
    sentinel = f"{ORIGIN}/tasks?sentinel={mark}"
    origin.command("go", url=sentinel)
    end = origin.wait_for_report(
        lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == sentinel,
        timeout, after=arrived["seq"], what="the sentinel page to load")
    return [r["data"] for r in origin.reports(mark)
            if r["seq"] <= end["seq"] and r["data"]["kind"] == "load" and r["data"]["isTop"]]


@pytest.mark.wayland
def test_window_opens_titled_centred_at_its_default_size_on_the_landing_page(app, x11):
    page = landing(app)
    assert (page["hasMarker"], page["version"], page["versionType"]) == ("object", VERSION, "string")
    # The window keeps the product's title, not the page's.
    assert app.title() == "Tallowmere"
    x, y, w, h = app.geometry()
    assert (w, h) == (1440, 900)
    # Centred on the 1920x1200 screen (the window manager's frame shifts the
    # client area by its title bar).
    assert abs(x + w // 2 - 960) <= 60 and abs(y + h // 2 - 600) <= 60, (x, y)


def test_window_cannot_be_made_smaller_than_its_minimum(app, x11):
    assert x11.min_size_hint(app.wid) == (1024, 640)
    x11.request_size(app.wid, 800, 500)
    w, h = wait_until(lambda: app.geometry()[2:] != (1440, 900) and app.geometry()[2:], 10,
                      "the window manager to apply the size request")
    assert w >= 1024 and h >= 640, (w, h)


# (address the page goes to, the page that ends up loaded, loads expected)
BOOTSTRAP_CASES = [
    pytest.param(f"{ORIGIN}/dashboard", f"{ORIGIN}/dashboard", "stays", id="app-path"),
    pytest.param(f"{ORIGIN}/dashboard/today", f"{ORIGIN}/dashboard/today", "stays", id="below-app-path"),
    pytest.param(f"{ORIGIN}/settings/profile?tab=2", f"{ORIGIN}/settings/profile?tab=2", "stays", id="query"),
    pytest.param(f"{ORIGIN}/dashboardx", LANDING, "replaced", id="prefix-without-slash"),
    pytest.param(f"{ORIGIN}/", LANDING, "replaced", id="site-root"),
    pytest.param(f"{ORIGIN}/pricing?plan=team#faq", LANDING, "replaced", id="marketing-with-query"),
    pytest.param("https://app.tallowmere.test/dashboard", "https://app.tallowmere.test/dashboard", "stays",
                 id="subdomain"),
]


@pytest.mark.parametrize("url,final,outcome", BOOTSTRAP_CASES)
def test_bootstrap_keeps_app_pages_and_replaces_the_others(app, origin, url, final, outcome):
    landing(app)
    loads = visit(app, origin, url, final)
    hrefs = [d["href"] for d in loads]
    sentinel = hrefs[-1]
    if outcome == "stays":
        assert hrefs == [url, sentinel]
    else:
        # The replaced page may report before it is left; then only the
        # landing page loads (once, or again if the shell also sends the
        # window there).
        middle = [h for h in hrefs[:-1] if h != url]
        assert middle and set(middle) == {final}, hrefs
    arrived = next(d for d in loads if d["href"] == final)
    assert (arrived["hasMarker"], arrived["version"]) == ("object", VERSION)


@pytest.mark.parametrize("url", [
    "https://foreign.test/page",
    "https://nottallowmere.test/dashboardx",
    "https://deep.sub.tallowmere.test/about",
])
def test_pages_off_the_app_get_the_marker_with_the_exact_version(app, origin, url):
    # Once the navigation policy handles them, the window leaves foreign pages
    # and marketing pages of subdomains at once; each page still reports what
    # it saw first thing in its head, before it is left.
    landing(app)
    mark = origin.mark()
    origin.command("go", url=url)
    report = origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == url,
                                    20, after=mark, what=f"{url} to report")["data"]
    assert (report["hasMarker"], report["version"], report["versionType"]) == ("object", VERSION, "string")


def _show_by_second_launch(app):
    assert app.second_launch() == 0


def _show_by_tray_open(app):
    app.tray().click("Open Tallowmere")


@pytest.mark.wayland
@pytest.mark.parametrize("show", [
    pytest.param(_show_by_second_launch, id="second-launch"),
    pytest.param(_show_by_tray_open, id="tray-open"),
])
def test_close_hides_the_window_and_showing_it_again_keeps_the_page(app, origin, x11, show):
    page = landing(app)
    app.request_close()
    app.wait_hidden()
    # The page learns that it is hidden: the same document lives on.
    app.wait_for_report(lambda d: d["kind"] == "visibility" and d["visibility"] == "hidden"
                        and d["pageId"] == page["pageId"], what="the page to see itself hidden")
    assert app.alive()

    show(app)
    app.wait_shown()
    assert app.alive()
    # The same document sees itself visible again: nothing was reloaded.
    app.wait_for_report(lambda d: d["kind"] == "visibility" and d["visibility"] == "visible"
                        and d["pageId"] == page["pageId"], what="the page to see itself visible")
    reply = origin.ask("report")["data"]
    assert (reply["pageId"], reply["loadCount"], reply["href"]) == (page["pageId"], page["loadCount"], LANDING)
    assert [d["pageId"] for d in app.loads()] == [page["pageId"]]
