"""Running the app under test in the test desktop."""

import json
import os
import signal

from .procs import Proc, wait_until

IDENTIFIER = "test.tallowmere.desktop"
SOCKET = "/tmp/" + IDENTIFIER.replace(".", "_").replace("-", "_") + "_si.sock"


class App:
    """One started process of the app with its fresh home folder."""

    def __init__(self, binary, env, home, x11, tray, origin, log_path, args=()):
        self.binary = binary
        self.env = env
        self.home = home
        self.x11 = x11
        self.tray_host = tray
        self.origin = origin
        self.log_path = log_path
        self.since = origin.mark() if origin.running() else 0
        self.proc = Proc("tallowmere", [binary, *args], env=env, cwd=home.home, log_path=log_path)
        self.pid = self.proc.pid
        self.wid = None

    # -- window ------------------------------------------------------------

    def wait_window(self, timeout=30):
        self.wid = self.x11.wait_window(self.pid, timeout, alive=self.proc.alive)
        return self.wid

    def wait_hidden(self, timeout=10):
        wait_until(lambda: not self.x11.is_viewable(self.wid), timeout, "the window to be hidden")

    def wait_shown(self, timeout=10):
        wait_until(lambda: self.x11.is_viewable(self.wid), timeout, "the window to be shown again")

    def geometry(self):
        return self.x11.geometry(self.wid)

    def title(self):
        return self.x11.title(self.wid)

    def key(self, *keys):
        self.x11.key(self.wid, *keys)

    def click(self, x=None, y=None):
        self.x11.click(self.wid, x, y)

    def request_close(self):
        self.x11.request_close(self.wid)

    # -- pages -------------------------------------------------------------

    def wait_for_report(self, predicate, timeout=20, what="a page report"):
        """The first page report since this app started that satisfies predicate."""
        return self.origin.wait_for_report(predicate, timeout, after=self.since, what=what)

    def wait_for_load(self, href, timeout=20):
        """The load report of the top-level page at href."""
        return self.wait_for_report(
            lambda d: d.get("kind") == "load" and d.get("isTop") and d.get("href") == href,
            timeout, what=f"the page {href} to load")

    def loads(self):
        """Load reports of top-level pages since the app started."""
        return [r["data"] for r in self.origin.reports(self.since)
                if r["data"].get("kind") == "load" and r["data"].get("isTop")]

    # -- tray --------------------------------------------------------------

    def tray(self, timeout=20):
        return self.tray_host.item_of(self.pid, timeout)

    def quit_via_tray(self, timeout=15):
        """Chooses "Quit Tallowmere" in the tray menu; returns the exit status."""
        self.tray().click("Quit Tallowmere")
        return self.wait_exit(timeout)

    # -- process -----------------------------------------------------------

    def second_launch(self, *args, timeout=20, env=None):
        """Runs the app again with args in the same desktop, as a launcher
        does (on Wayland with a fresh activation token), or with exactly env;
        returns its exit status (the second process is killed if it outlives
        timeout)."""
        if env is None:
            env = dict(self.env, **self.x11.launch_env())
        second = Proc("tallowmere-2", [self.binary, *args], env=env, cwd=self.home.home,
                      log_path=self.log_path + ".second")
        status = second.wait(timeout)
        if status is None:
            second.stop()
            raise AssertionError(f"the second launch did not end within {timeout} s:\n" + second.log_tail())
        return status

    def alive(self):
        return self.proc.alive()

    def wait_exit(self, timeout=15):
        status = self.proc.wait(timeout)
        if status is None:
            raise AssertionError(f"the app did not exit within {timeout} s")
        return status

    def terminate(self):
        self.proc.signal(signal.SIGTERM)

    def stop(self):
        return self.proc.stop()

    def log(self):
        return self.proc.log_tail()

    def read_json(self, *parts):
        with open(self.home.path(*parts)) as f:
            return json.load(f)

    def file_exists(self, *parts):
        return os.path.exists(self.home.path(*parts))
