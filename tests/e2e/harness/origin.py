"""The stand-in origin: its process and a client for its record and controls."""

import json
import os
import ssl
import urllib.error
import urllib.request

from .procs import Proc, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(os.path.dirname(HERE), "origin", "server.py")
CONTROL_BASE = "https://tallowmere.test"


class Origin:
    """Runs origin/server.py on 127.0.0.1:443 (and plain http on :80)."""

    def __init__(self, run_dir, cert, key, ca):
        self.run_dir = run_dir
        self.cert, self.key = cert, key
        self.feed_dir = os.path.join(run_dir, "feed")
        os.makedirs(self.feed_dir, exist_ok=True)
        self.tls = ssl.create_default_context(cafile=ca)
        self.proc = None

    # -- process -----------------------------------------------------------

    def start(self, timeout=15):
        self.proc = Proc("origin", [
            "/usr/bin/python3", SERVER, "--cert", self.cert, "--key", self.key,
            "--http-port", "80", "--feed-dir", self.feed_dir, "--verbose",
        ], log_path=os.path.join(self.run_dir, "origin.log"))
        wait_until(self._healthy, timeout, "the stand-in origin to answer")

    def stop(self):
        if self.proc:
            self.proc.stop()
            self.proc = None

    def running(self):
        return self.proc is not None and self.proc.alive()

    def _healthy(self):
        if not self.proc.alive():
            raise AssertionError("the stand-in origin exited:\n" + self.proc.log_tail())
        try:
            return self._call("GET", "/__health", timeout=2) == "ok"
        except (OSError, urllib.error.URLError):
            return False

    # -- HTTP --------------------------------------------------------------

    def _call(self, method, path, body=None, timeout=10):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(CONTROL_BASE + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"} if data else {})
        with urllib.request.urlopen(req, context=self.tls, timeout=timeout) as resp:
            raw = resp.read().decode("utf-8")
        return json.loads(raw) if resp.headers.get_content_type() == "application/json" else raw

    def get(self, url, timeout=10):
        """GET an absolute URL through the test CA: (status, headers, body bytes)."""
        req = urllib.request.Request(url)
        try:
            with urllib.request.urlopen(req, context=self.tls, timeout=timeout) as resp:
                return resp.status, dict(resp.headers), resp.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    # -- record ------------------------------------------------------------

    def reports(self, after=0):
        return self._call("GET", f"/__reports?after={int(after)}")

    def requests(self, after=0):
        return self._call("GET", f"/__requests?after={int(after)}")

    def clear(self):
        self._call("DELETE", "/__reports")
        self._call("DELETE", "/__requests")

    def mark(self):
        """A sequence number: records after it happened after this call."""
        return self._call("GET", "/__seq")["seq"]

    def wait_for_report(self, predicate, timeout=20, after=0, what="a page report"):
        """The first report after `after` whose data satisfies predicate."""
        def probe():
            for r in self.reports(after):
                if predicate(r["data"]):
                    return r
            return None
        return wait_until(probe, timeout, what)

    # -- steering pages ----------------------------------------------------

    def command(self, action, **fields):
        """Queues a command for the pages; returns its id."""
        return self._call("POST", "/__command", dict(fields, action=action))["id"]

    def drop_commands(self):
        """Drops every command no page has answered yet."""
        self._call("DELETE", "/__commands")

    def ask(self, action, timeout=20, **fields):
        """Sends a command and waits for a page's reply to it."""
        cid = self.command(action, **fields)
        return self.wait_for_report(
            lambda d: d.get("kind") == "reply" and d.get("command") == cid,
            timeout, what=f"a reply to the page command {action!r}")

    def control(self, path, status=None, chunked=False, hold=False, fault=None, redirect=None):
        self._call("POST", "/__control", {"path": path, "status": status, "chunked": chunked, "hold": hold,
                                          "fault": fault, "redirect": redirect})

    def release(self, path):
        self._call("POST", "/__control", {"release": path})

    def write_feed(self, name, content):
        """Puts a file into the folder served under /downloads/."""
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(os.path.join(self.feed_dir, name), mode) as f:
            f.write(content)
