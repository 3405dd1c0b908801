"""Find in page: Ctrl+F opens the find bar, read through the accessibility tree."""

import re

from helpers_a11y import a11y_app, find, wait_tree  # noqa: F401  (a11y_app is a fixture)
from helpers_commands import ORIGIN, evaluate, go, ready

WORD = "quokkaberry"
# The word three times, once in capitals (the search ignores case).
FILL = ("document.body.insertAdjacentHTML('beforeend', '<p>one " + WORD + "</p><p>two " + WORD.upper() +
        "</p><p>three " + WORD + "</p>'); true")
COUNT = re.compile(r"^\d+ of \d+\+?$|^No matches$")


def count_text(tree):
    labels = find(tree, role="label", name=lambda n: bool(COUNT.match(n)), state="showing")
    return labels[0]["name"] if labels else None


def showing_entry(tree):
    return find(tree, name="Find in page", state="showing")


def wait_count(bus, app, text):
    seen = []

    def shows(tree):
        seen.append(count_text(tree))
        return seen[-1] == text

    try:
        return wait_tree(bus, app, shows, f"the find bar to show {text!r}")
    except AssertionError as e:
        raise AssertionError(f"{e}; it showed {seen[-1]!r}") from None


def type_text(app, text):
    app.x11.run("xdotool", "type", "--delay", "30", text)


def test_find_counts_steps_and_closes(a11y_app):
    app, bus = a11y_app
    ready(app)
    assert evaluate(app.origin, FILL)["value"] is True
    assert showing_entry(bus.tree(app.pid)) == []

    app.key("ctrl+f")
    tree = wait_tree(bus, app, lambda t: find(t, name="Find in page", state="focused"), "the find entry focused")
    # Every control of the bar carries its name.
    for name in ("Previous match", "Next match", "Close find bar"):
        assert find(tree, role="push button", name=name, state="showing"), name
    assert evaluate(app.origin, "document.hasFocus()")["value"] is False

    type_text(app, WORD)
    wait_count(bus, app, "1 of 3")
    app.key("Return")
    wait_count(bus, app, "2 of 3")
    app.key("Return")
    wait_count(bus, app, "3 of 3")
    app.key("Return")
    wait_count(bus, app, "1 of 3")  # wraps
    app.key("shift+Return")
    wait_count(bus, app, "3 of 3")

    # A word that is not on the page says so; back to the word, found again.
    type_text(app, "x")
    wait_count(bus, app, "No matches")
    app.key("BackSpace")
    wait_count(bus, app, "1 of 3")

    app.key("Escape")
    wait_tree(bus, app, lambda t: not showing_entry(t), "the find bar to close")
    assert evaluate(app.origin, "document.hasFocus()")["value"] is True


def test_find_bar_closes_with_the_page(a11y_app):
    app, bus = a11y_app
    ready(app)

    def open_bar():
        app.key("ctrl+f")
        wait_tree(bus, app, lambda t: find(t, name="Find in page", state="focused"), "the find bar")

    # Escape from a button of the bar closes it too.
    open_bar()
    app.key("Tab")
    wait_tree(bus, app, lambda t: find(t, role="push button", state="focused"), "a button of the bar focused")
    app.key("Escape")
    wait_tree(bus, app, lambda t: not showing_entry(t), "the find bar to close from its button")
    assert evaluate(app.origin, "document.hasFocus()")["value"] is True

    # An app's own route change closes it.
    open_bar()
    evaluate(app.origin, "history.pushState({}, '', '/desktop/other'); true")
    wait_tree(bus, app, lambda t: not showing_entry(t), "the find bar to close on the new route")
    # A new document closes it.
    open_bar()
    go(app, ORIGIN + "/tasks")
    wait_tree(bus, app, lambda t: not showing_entry(t), "the find bar to close on the new page")


def test_a_page_that_takes_ctrl_f_keeps_it(a11y_app):
    app, bus = a11y_app
    ready(app)
    handler = ("window.addEventListener('keydown', function (e) {"
               " if (e.ctrlKey && e.key === 'f') { e.preventDefault(); window.tmReport('page-find'); } }); true")
    assert evaluate(app.origin, handler)["value"] is True
    mark = app.origin.mark()
    app.key("ctrl+f")
    app.origin.wait_for_report(lambda d: d.get("kind") == "page-find", 15, after=mark, what="the page's own Ctrl+F")
    # Ctrl+P, which the page leaves alone, comes after Ctrl+F through the same
    # path: once its print dialog is up, Ctrl+F has been decided.
    app.key("ctrl+p")
    tree = wait_tree(bus, app, lambda t: find(t, role="dialog", name="Print"), "the print dialog")
    assert showing_entry(tree) == []
    app.x11.run("xdotool", "key", "Escape")
    wait_tree(bus, app, lambda t: not find(t, role="dialog", name="Print", state="showing"), "the print dialog to go")
    assert showing_entry(bus.tree(app.pid)) == []
