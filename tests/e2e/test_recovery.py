"""The web content process ending under the app: the page comes back; when
it keeps ending, the built-in crash page with its Reload button."""

import os
import signal

from helpers_commands import LANDING, ORIGIN, go, ready
from helpers_navigation import offline_button
from harness.procs import descendants, wait_until


def web_process(app):
    """The pid of the app's web content process, or None."""
    for pid, _ in descendants(app.pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip().startswith("WebKitWebProces"):
                    return pid
        except OSError:
            continue
    return None


def kill_web_process(app):
    pid = wait_until(lambda: web_process(app), 20, "the web content process")
    os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not os.path.exists(f"/proc/{pid}") or _zombie(pid), 20, f"web process {pid} to end")
    return pid


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def test_page_comes_back(app, origin):
    ready(app)
    page = ORIGIN + "/cases/7"
    go(app, page)
    mark = origin.mark()
    killed = kill_web_process(app)
    origin.wait_for_report(lambda d: d.get("kind") == "load" and d.get("isTop") and d.get("href") == page,
                           30, after=mark, what="the last app page to load again")
    assert app.alive()
    assert web_process(app) not in (None, killed)


def test_crash_page(app, origin, world, home):
    ready(app)
    env = world.env(home)
    for _ in range(2):
        mark = origin.mark()
        kill_web_process(app)
        origin.wait_for_report(lambda d: d.get("kind") == "load" and d.get("isTop") and d.get("href") == LANDING,
                               30, after=mark, what="the landing page to load again")
    mark = origin.mark()
    kill_web_process(app)
    # The third end within a minute: the built-in page, no reload.
    x, y = wait_until(lambda: offline_button(env, app.wid), 30, "the crash page")
    assert [r for r in origin.reports(mark) if r["data"].get("kind") == "load"] == []
    assert app.alive()
    app.click(x, y)
    origin.wait_for_report(lambda d: d.get("kind") == "load" and d.get("isTop") and d.get("href") == LANDING,
                           30, after=mark, what="Reload to load the landing page")
