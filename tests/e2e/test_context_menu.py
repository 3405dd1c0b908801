"""The window's context menu: the foreign link goes to the system once, the
page's address reaches the clipboard."""

from harness.procs import wait_until
from helpers_menus import choose, clipboard_text, open_context_menu
from helpers_navigation import LANDING, ORIGIN, current_page, wait_opened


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
    # Open Link, Copy Link Address, Open Link in Browser.
    choose(app, menu, 3)
    wait_opened(home, "https://foreign.test/page")
    # A page command answered after the choice: the window stayed where it was.
    now = current_page(origin)
    assert (now["pageId"], now["href"]) == (page["pageId"], f"{ORIGIN}/tasks")
    assert home.opened() == ["https://foreign.test/page"]


def test_copy_page_address_puts_the_address_on_the_clipboard(app, origin):
    url = f"{ORIGIN}/cases/42?tab=notes"
    on_page(app, origin, url)
    menu = open_context_menu(app, 400, 500)
    # Back (the landing page is behind), Forward is disabled and skipped,
    # Reload, Copy Page Address.
    choose(app, menu, 3)
    wait_until(lambda: clipboard_text(app) == url, 15, "the page address on the clipboard")

