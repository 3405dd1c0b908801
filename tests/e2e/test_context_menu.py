"""The window's context menu, its items chosen by their accessible names:
the foreign link goes to the system once, the page's address reaches the
clipboard."""

import pytest

from harness.procs import wait_until
from helpers_a11y import a11y_app  # noqa: F401  (the fixture)
from helpers_menus import choose_named, clipboard_text, open_context_menu
from helpers_navigation import LANDING, ORIGIN, current_page, wait_opened


@pytest.fixture
def app(a11y_app):  # noqa: F811
    """The app, its menus on the accessibility bus."""
    return a11y_app[0]


def on_page(app, origin, url):
    app.wait_for_load(LANDING, timeout=30)
    mark = origin.mark()
    origin.command("go", url=url)
    return origin.wait_for_report(lambda d: d["kind"] == "load" and d["isTop"] and d["href"] == url,
                                  20, after=mark, what=f"{url} to load")["data"]


def test_open_link_in_browser_hands_the_foreign_link_to_the_system_once(app, origin, home):
    page = on_page(app, origin, f"{ORIGIN}/tasks")
    assert origin.ask("cover", target="foreign")["data"]["found"]
    menu = open_context_menu(app)
    choose_named(app, menu, "Open Link in Browser")
    wait_opened(home, "https://foreign.test/page")
    # A page command answered after the choice: the window stayed where it was.
    now = current_page(origin)
    assert (now["pageId"], now["href"]) == (page["pageId"], f"{ORIGIN}/tasks")
    assert home.opened() == ["https://foreign.test/page"]


def test_copy_page_address_puts_the_address_on_the_clipboard(app, origin):
    url = f"{ORIGIN}/cases/42?tab=notes"
    on_page(app, origin, url)
    menu = open_context_menu(app, 400, 500)
    choose_named(app, menu, "Copy Page Address")
    wait_until(lambda: clipboard_text(app) == url, 15, "the page address on the clipboard")

