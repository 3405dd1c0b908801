"""Helpers of the page-command and notification tests: steering the current
page, evaluating script in it, and finding what the notification server got.

Test names stay short: each test's home folder is named after it and the web
engine's sandbox puts its bus proxy sockets below it, where a Unix socket path
may not exceed 107 bytes.
"""

import uuid

from harness.app import IDENTIFIER  # noqa: F401  (re-exported for the tests)
from harness.procs import wait_until

ORIGIN = "https://tallowmere.test"
LANDING = ORIGIN + "/desktop"


def unique(text):
    """text with a suffix no other test uses (the notification record is shared)."""
    return f"{text} {uuid.uuid4().hex[:8]}"


def ready(app, timeout=30):
    """Waits until a top-level page of the app polls for commands; returns its report."""
    app.wait_for_report(lambda d: d.get("kind") == "load" and d.get("isTop"), timeout, what="a page to load")
    return app.origin.ask("report", timeout=timeout)["data"]


def go(app, url, timeout=30):
    """Steers the current page to url and waits until that page polls for commands."""
    mark = app.origin.mark()
    app.origin.command("go", url=url)
    app.origin.wait_for_report(lambda d: d.get("kind") == "load" and d.get("isTop") and d.get("href") == url,
                               timeout, after=mark, what=f"{url} to load")
    page = app.origin.ask("report", timeout=timeout)["data"]
    assert page["href"] == url, page
    return page


def evaluate(origin, code, timeout=20):
    """Evaluates script text in the current top-level page: the reply report
    with "value" (a promise is awaited) or "error" and "errorName"."""
    return origin.ask("eval", timeout=timeout, code=code)["data"]


def notifications_titled(bus, summary):
    return [n for n in bus.notifications() if n["summary"] == summary]


def wait_notification(bus, summary, timeout=15):
    """The first Notify call with this summary."""
    return wait_until(lambda: (notifications_titled(bus, summary) or [None])[0], timeout,
                      f"a notification titled {summary!r}")


def wait_permission(origin, expected, timeout=15):
    """Asks the current page for Notification.permission until it is expected."""
    return wait_until(lambda: origin.ask("report")["data"]["permission"] == expected, timeout,
                      f"Notification.permission to become {expected!r}")
