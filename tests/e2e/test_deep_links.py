"""Deep links of the tallowmere scheme: at start and in a second launch."""

import pytest

from harness.procs import wait_until
from helpers_navigation import LANDING, ORIGIN, current_page


@pytest.mark.wayland
def test_second_launch_with_a_deep_link_opens_its_page_in_the_hidden_window(app, origin):
    app.wait_for_load(LANDING, timeout=30)
    app.request_close()
    app.wait_hidden()
    mark = origin.mark()
    assert app.second_launch("tallowmere://settings/profile?tab=2#top") == 0
    target = f"{ORIGIN}/settings/profile?tab=2#top"
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == target,
                           20, after=mark, what="the deep link's page")
    app.wait_shown()


@pytest.mark.wayland
def test_start_with_a_deep_link_opens_its_page(launcher, origin):
    mark = origin.mark()
    app = launcher.start("https://foreign.test/ignored", "tallowmere:///tasks", "tallowmere://calendar")
    origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == f"{ORIGIN}/tasks",
                           30, after=mark, what="the first deep link's page")
    assert current_page(origin)["href"] == f"{ORIGIN}/tasks"
    hrefs = [d["href"] for d in app.loads()]
    assert f"{ORIGIN}/calendar" not in hrefs


@pytest.mark.wayland
def test_second_launch_without_a_deep_link_leaves_the_page(app, origin):
    page = app.wait_for_load(LANDING, timeout=30)["data"]
    assert app.second_launch("https://foreign.test/page", "--flag") == 0
    app.wait_shown()
    assert current_page(origin)["pageId"] == page["pageId"]
