"""The window's navigation keys and mouse buttons, and the menu bar's
mnemonics: real key presses and clicks on the test display."""

from harness.procs import wait_until
from helpers_a11y import a11y_app, find, wait_tree  # noqa: F401  (a11y_app is a fixture)
from helpers_chrome import LANDING, ORIGIN, first_landing, go, wait_load_after
from helpers_commands import evaluate

TASKS = ORIGIN + "/tasks"
LINK_TARGET = "/settings/profile"  # the "app-settings" link of every page


def wait_href(app, href, what):
    wait_until(lambda: app.origin.ask("report")["data"]["href"] == href, 20, what)


def test_alt_arrows_mouse_buttons_and_f5(app):
    first_landing(app)
    go(app, TASKS)
    app.key("alt+Left")
    wait_href(app, LANDING, "Alt+Left to go back to the first page")
    app.x11.click(app.wid, button=9)
    wait_href(app, TASKS, "mouse button 9 to go forward to the second page")
    app.key("alt+Left")
    wait_href(app, LANDING, "Alt+Left to go back again")
    app.key("alt+Right")
    wait_href(app, TASKS, "Alt+Right to go forward")
    mark = app.origin.mark()
    app.key("F5")
    again = wait_load_after(app, mark, TASKS, what="F5 to reload the page")
    assert again["data"]["href"] == TASKS


def test_back_button_over_a_link_goes_back_without_following_it(app):
    first_landing(app)
    go(app, TASKS)
    # The link covers the whole page, so the pointer is over it.
    assert app.origin.ask("cover", target="app-settings")["data"]["found"] is True
    mark = app.origin.mark()
    app.x11.click(app.wid, button=8)
    wait_href(app, LANDING, "mouse button 8 to go back")
    followed = [r for r in app.origin.requests(mark) if r.get("path", "").startswith(LINK_TARGET)]
    assert followed == []


def test_alt_v_opens_the_view_menu(a11y_app):
    app, bus = a11y_app
    first_landing(app)
    tree = bus.tree(app.pid)
    # The submenus read as they are named; their items are not showing yet.
    for name in ("Tallowmere", "Edit", "View", "Window"):
        assert find(tree, role="menu", name=name), name
    assert not find(tree, role="menu item", name="Back", state="showing")
    app.key("alt+v")
    wait_tree(bus, app, lambda t: find(t, role="menu item", name="Back", state="showing"), "the View menu to open")
    app.x11.run("xdotool", "key", "Escape")


def test_the_menu_bar_hides_while_the_page_is_fullscreen(a11y_app):
    app, bus = a11y_app
    first_landing(app)
    menu_bar_showing = lambda t: find(t, role="menu bar", state="showing")  # noqa: E731
    assert menu_bar_showing(bus.tree(app.pid))
    # A page goes fullscreen on a click of the user's: a button over the whole page.
    add = ("var b = document.createElement('button'); b.id = 'fs'; b.className = 'cover'; b.textContent = 'Full';"
           "b.onclick = function () { document.documentElement.requestFullscreen(); };"
           "document.body.appendChild(b); true")
    assert evaluate(app.origin, add)["value"] is True
    app.click()
    wait_until(lambda: evaluate(app.origin, "!!document.fullscreenElement")["value"], 20, "the page to be fullscreen")
    wait_tree(bus, app, lambda t: not menu_bar_showing(t), "the menu bar to hide")
    evaluate(app.origin, "document.exitFullscreen().then(function () { return true; })")
    wait_tree(bus, app, menu_bar_showing, "the menu bar to come back")
