"""A page command is judged by the document that sent it, not by whatever the
web view shows when the command arrives. During a navigation the web view's
address is already the destination's while the old document still runs: the
page whose load is held here keeps the window in that state for as long as
the test needs."""

import json

from harness.procs import wait_until
from helpers_commands import LANDING, evaluate, ready

COMMAND = "plugin:notification|is_permission_granted"
INVOKE = f"window.__TM_IPC__.invoke({json.dumps(COMMAND)}, {{}})"


def wait_requested(origin, path, mark):
    wait_until(lambda: any(r["path"] == path for r in origin.requests(mark)), 20,
               f"the request for {path} (its answer is held)")


def test_a_foreign_page_bounced_to_the_app_cannot_borrow_its_address(app, origin):
    ready(app)
    # The bounce-back from the foreign page goes to the landing page, whose
    # answer is held: the web view shows the landing address while the foreign
    # document is still the one running.
    origin.control("/desktop", fault="hold-headers")
    try:
        mark = origin.mark()
        origin.command("go", url="https://foreign.test/page")
        origin.wait_for_report(lambda d: d.get("kind") == "load" and d.get("isTop")
                               and d.get("href") == "https://foreign.test/page", 20, after=mark,
                               what="the foreign page to load")
        wait_requested(origin, "/desktop", mark)
        reply = evaluate(origin, INVOKE)
        assert reply.get("error") == f"Command {COMMAND} not allowed by ACL", reply
        assert evaluate(origin, "location.href").get("value") == "https://foreign.test/page"
    finally:
        origin.release("/desktop")
        origin.control("/desktop")
    app.wait_for_report(lambda d: d.get("kind") == "load" and d.get("isTop") and d.get("href") == LANDING,
                        30, what="the landing page after the bounce")


def test_an_app_page_leaving_for_another_site_is_still_judged_as_itself(app, origin):
    ready(app)
    origin.control("/held-elsewhere", fault="hold-headers")
    try:
        mark = origin.mark()
        origin.command("go", url="https://foreign.test/held-elsewhere")
        wait_requested(origin, "/held-elsewhere", mark)
        # The web view shows the foreign address; the sender is the app page.
        assert evaluate(origin, "location.href").get("value") == LANDING
        reply = evaluate(origin, INVOKE)
        assert reply.get("value") is True, reply
    finally:
        origin.release("/held-elsewhere")
        origin.control("/held-elsewhere")
