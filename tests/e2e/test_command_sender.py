"""A page command is judged by the document that sent it, not by whatever the
web view shows when the command arrives. Once a navigation has started, the
web view's address is already the destination's while the old document still
runs; the destination's answer is held here, so that state lasts. The old
document learns that the navigation has started when the engine cuts off its
loads, and only then sends its command: by then the web view shows the other
address."""

import json
from urllib.parse import quote

from helpers_commands import LANDING, ready

COMMAND = "plugin:notification|is_permission_granted"
REFUSED = f"Command {COMMAND} not allowed by ACL"


def send_when_left(navigate=""):
    """Page script: a long poll that only a navigation away cuts off; when it
    is cut off, the command is sent. Its value says what happened."""
    return ("new Promise(function (resolve) {"
            "  fetch('/__next?after=999999999').then(function () { resolve('still here'); },"
            "                                        function () { resolve('left'); });"
            f"  {navigate}"
            "}).then(function (how) {"
            f"  return window.__TM_IPC__.invoke({json.dumps(COMMAND)}, {{}}).then("
            "    function (v) { return how + ': ' + v; }, function (e) { return how + ': ' + e; });"
            "})")


def wait_early(app, origin, href, mark):
    return origin.wait_for_report(lambda d: d.get("kind") == "evaluated-early" and d.get("href") == href,
                                  30, after=mark, what=f"the command's answer in {href}")


def test_a_foreign_page_bounced_to_the_app_cannot_borrow_its_address(app, origin):
    ready(app)
    # The bounce-back from the foreign page goes to the landing page, whose
    # answer is held: the web view shows the landing address while the
    # foreign document still runs.
    origin.control("/desktop", fault="hold-headers")
    try:
        mark = origin.mark()
        foreign = "https://foreign.test/page?early=" + quote(send_when_left())
        origin.command("go", url=foreign)
        answer = wait_early(app, origin, foreign, mark)["data"]
        assert answer.get("value") == f"left: {REFUSED}", answer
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
        page = "https://tallowmere.test/dashboard?early=" + quote(
            send_when_left("location.href = 'https://foreign.test/held-elsewhere';"))
        origin.command("go", url=page)
        answer = wait_early(app, origin, page, mark)["data"]
        # The web view shows the foreign address; the sender is the app page.
        assert answer.get("value") == "left: true", answer
    finally:
        origin.release("/held-elsewhere")
        origin.control("/held-elsewhere")
