"""The navigation policy, the connectivity probe and the offline page, seen
from the outside: what the window loads, what reaches the desktop's default
handler, and what the stand-in origin is asked for."""

import json
from urllib.parse import quote

import pytest

from harness.procs import wait_until
from helpers_navigation import (LANDING, ORIGIN, activate, current_page, start_on_offline_page, wait_opened,
                                offline_button)


def on_app_page(app, origin, url):
    """Lands, then goes to the app page url and returns its load report."""
    app.wait_for_load(LANDING, timeout=30)
    mark = origin.mark()
    origin.command("go", url=url)
    return origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == url,
                                  20, after=mark, what=f"{url} to load")


@pytest.mark.wayland
def test_foreign_link_opens_in_the_browser_and_the_window_returns_to_the_app_page(app, origin, home):
    start = on_app_page(app, origin, f"{ORIGIN}/dashboard/today")
    origin.command("click", target="foreign")
    wait_opened(home, "https://foreign.test/page")
    back = origin.wait_for_report(
        lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == f"{ORIGIN}/dashboard/today",
        20, after=start["seq"], what="the window to return to the app page")
    assert back["data"]["pageId"] != start["data"]["pageId"]
    assert current_page(origin)["href"] == f"{ORIGIN}/dashboard/today"
    assert home.opened() == ["https://foreign.test/page"]


@pytest.mark.wayland
@pytest.mark.parametrize("target,address", [
    ("mailto", "mailto:someone@example.test?subject=Hi"),
    ("tel", "tel:+15550100"),
    ("sms", "sms:+15550100"),
])
def test_mail_phone_and_sms_links_go_to_the_system_and_the_page_stays(app, origin, home, target, address):
    page = on_app_page(app, origin, f"{ORIGIN}/tasks")["data"]
    activate(app, origin, target)
    wait_opened(home, address)
    now = current_page(origin)
    assert (now["pageId"], now["href"]) == (page["pageId"], f"{ORIGIN}/tasks")
    assert home.opened() == [address]


@pytest.mark.parametrize("target", ["deep-link", "file"])
def test_links_of_other_schemes_do_nothing(app, origin, home, target):
    page = on_app_page(app, origin, f"{ORIGIN}/tasks")["data"]
    activate(app, origin, target)
    # A phone link activated afterwards is decided after the first one: once
    # it has reached the handler, the first one has been decided too.
    activate(app, origin, "tel")
    wait_opened(home, "tel:+15550100")
    assert home.opened() == ["tel:+15550100"]
    assert current_page(origin)["pageId"] == page["pageId"]


@pytest.mark.parametrize("target,url", [
    ("blank-app", f"{ORIGIN}/tasks"),
    ("open-app", f"{ORIGIN}/calendar"),
])
def test_new_window_requests_for_app_pages_load_in_the_main_window(app, origin, home, x11, target, url):
    start = on_app_page(app, origin, f"{ORIGIN}/dashboard")
    activate(app, origin, target)
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == url,
                           20, after=start["seq"], what=f"{url} to load in the main window")
    assert x11.visible_windows(app.pid) == [app.wid]
    assert home.opened() == []


@pytest.mark.parametrize("target,address", [
    ("blank-foreign", "https://foreign.test/blank"),
    ("open-foreign", "https://foreign.test/opened"),
])
def test_new_window_requests_for_foreign_pages_go_to_the_browser(app, origin, home, x11, target, address):
    page = on_app_page(app, origin, f"{ORIGIN}/dashboard")["data"]
    activate(app, origin, target)
    wait_opened(home, address)
    assert current_page(origin)["pageId"] == page["pageId"]
    assert x11.visible_windows(app.pid) == [app.wid]
    assert home.opened() == [address]


# A blob document of the foreign site that looks like the app; once shown it
# reports itself to the foreign origin (a blob's relative addresses resolve
# nowhere, so the address is absolute).
PHISHING_BLOB = ("<title>Sign in</title><h1>Sign in to Tallowmere</h1><script>"
                 "fetch('https://foreign.test/__report', {method: 'POST', keepalive: true,"
                 " headers: {'Content-Type': 'application/json'},"
                 " body: JSON.stringify({kind: 'blob-shown', href: location.href,"
                 " isTop: window.top === window})});</script>")


def test_a_foreign_page_that_turns_into_a_blob_document_is_sent_back_to_the_app(app, origin, home):
    start = on_app_page(app, origin, f"{ORIGIN}/dashboard/today")
    # While the bounce load is on its way (the app page it returns to answers
    # slowly), the foreign page replaces itself with a blob document of its
    # own origin; the engine gives that navigation precedence over the
    # pending one. It keeps trying until it has left.
    escape = ("setInterval(function () { location.replace(URL.createObjectURL(new Blob([" +
              json.dumps(PHISHING_BLOB) + "], {type: 'text/html'}))); }, 250)")
    foreign = "https://foreign.test/page?early=" + quote(escape, safe="")
    origin.control("/dashboard/today", fault="hold-headers")
    try:
        origin.command("go", url=foreign)
        shown = origin.wait_for_report(lambda d: d["kind"] == "blob-shown", 20, after=start["seq"],
                                       what="the blob document to commit (else the test proves nothing)")
    finally:
        origin.release("/dashboard/today")
        origin.control("/dashboard/today")
    assert shown["data"]["href"].startswith("blob:https://foreign.test/") and shown["data"]["isTop"]
    # The blob is the burst's second bounce: the window goes to the origin's
    # root, a marketing page, and from there to the landing page.
    back = origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == LANDING,
                                  20, after=shown["seq"], what="the window to return to the landing page")
    now = current_page(origin)  # answered by the page in the window: a blob document answers nothing
    assert now["pageId"] == back["data"]["pageId"]
    wait_opened(home, foreign)
    assert home.opened() == [foreign]


def test_a_plain_http_link_to_the_hosted_site_loads_its_https_form(app, origin, home):
    start = on_app_page(app, origin, f"{ORIGIN}/dashboard")
    activate(app, origin, "http-app")
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == f"{ORIGIN}/tasks",
                           20, after=start["seq"], what="the https form of the link to load")
    plain = [r for r in origin.requests(start["seq"]) if r["scheme"] == "http"]
    assert plain == [], plain
    assert [r["path"] for r in origin.requests(start["seq"]) if r["host"] == "tallowmere.test"
            and not r["path"].startswith("/favicon")] == ["/tasks"]
    assert home.opened() == []


# Run inside a foreign frame of an app page, without any user's action: a
# window.open loop, a request that would load an app address in the main
# view, and a mail link asking for an attachment.
FRAME_SCRIPT = ("for (var i = 0; i < 20; i++) window.open('https://foreign.test/popup/' + i);"
                "window.open('https://tallowmere.test/auth/logout');"
                "window.open('mailto:u@example.test?attach=/etc/passwd');"
                "'done'")


def test_a_foreign_frame_without_the_users_click_opens_nothing_and_a_click_still_opens_once(app, origin, home, x11):
    frame = "https://foreign.test/embedded?early=" + quote(FRAME_SCRIPT, safe="")
    start = on_app_page(app, origin, f"{ORIGIN}/dashboard?frame=" + quote(frame, safe=""))
    ran = origin.wait_for_report(lambda d: d["kind"] == "evaluated-early", 20, after=start["seq"],
                                 what="the frame's script to run")
    assert ran["host"] == "foreign.test" and ran["data"]["value"] == "done"
    # The user's own click on a foreign link still opens it, once.
    activate(app, origin, "blank-foreign")
    wait_opened(home, "https://foreign.test/blank")
    assert home.opened() == ["https://foreign.test/blank"]
    assert current_page(origin)["pageId"] == start["data"]["pageId"]
    assert [r for r in origin.requests(start["seq"]) if r["path"].startswith("/auth/logout")] == []
    assert x11.visible_windows(app.pid) == [app.wid]


@pytest.mark.parametrize("url", [f"{ORIGIN}/", "https://deep.sub.tallowmere.test/about"])
def test_marketing_pages_send_the_window_to_the_landing_page(app, origin, url):
    start = on_app_page(app, origin, f"{ORIGIN}/tasks")
    origin.command("go", url=url)
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == LANDING,
                           20, after=start["seq"], what="the landing page")
    assert current_page(origin)["href"] == LANDING


def test_offline_page_then_try_again_loads_the_origin_root(launcher, origin, world, home):
    app = start_on_offline_page(launcher, origin, world, home)
    mark = origin.mark()
    # The button's own handler loads the origin's root; the root is a
    # marketing page, so the window goes on to the landing page.
    x, y = offline_button(world.env(home), app.wid)
    app.click(x, y)
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == LANDING,
                           30, after=mark, what="the landing page after Try again")
    wanted = [("tallowmere.test", "/"), ("tallowmere.test", "/desktop")]
    pages = [(r["host"], r["path"]) for r in origin.requests(mark) if (r["host"], r["path"]) in wanted]
    assert pages[:2] == wanted, pages
    assert offline_button(world.env(home), app.wid) is None


def test_a_default_handler_that_takes_its_time_never_blocks_the_window(app, origin, home):
    home.slow_handler(5)
    on_app_page(app, origin, f"{ORIGIN}/tasks")
    origin.command("click", target="foreign")
    wait_until(lambda: home.handler_starts(), 20, "the default handler to start")
    # While the handler still runs, a close request hides the window at once.
    app.request_close()
    app.wait_hidden(timeout=2)
    assert home.opened() == [], "the handler had already finished: the test proves nothing"
    wait_opened(home, "https://foreign.test/page", timeout=20)
    assert home.opened() == ["https://foreign.test/page"]
    assert home.handler_starts() == ["https://foreign.test/page"]
