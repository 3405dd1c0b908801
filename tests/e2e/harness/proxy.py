"""The tunnelling proxy of tests/e2e/proxy: its process and its record."""

import json
import os
import socket

from .procs import Proc, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(os.path.dirname(HERE), "proxy", "connect_proxy.py")


class ConnectProxy:
    """Runs proxy/connect_proxy.py on address:port; url is what https_proxy takes."""

    def __init__(self, folder, address="127.0.0.4", port=3128):
        self.address, self.port = address, port
        self.url = f"http://{address}:{port}"
        self.record_path = os.path.join(folder, "proxy-record.jsonl")
        self.log_path = os.path.join(folder, "proxy.log")
        self.proc = None

    def start(self, timeout=15):
        self.proc = Proc("proxy", ["/usr/bin/python3", SERVER, "--address", self.address, "--port", str(self.port),
                                   "--record", self.record_path], log_path=self.log_path)
        wait_until(self._listening, timeout, "the proxy to listen")

    def stop(self):
        if self.proc:
            self.proc.stop()
            self.proc = None

    def _listening(self):
        if not self.proc.alive():
            raise AssertionError("the proxy exited:\n" + self.proc.log_tail())
        try:
            with socket.create_connection((self.address, self.port), timeout=2):
                return True
        except OSError:
            return False

    def records(self):
        """Every record so far, in order (see proxy/connect_proxy.py)."""
        if not os.path.exists(self.record_path):
            return []
        with open(self.record_path) as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def mark(self):
        """A position in the record: records after it happened after this call."""
        return len(self.records())

    def wait_for(self, predicate, timeout=20, after=0, what="a proxy record"):
        """The first record after `after` that satisfies predicate."""
        def probe():
            for r in self.records()[after:]:
                if predicate(r):
                    return r
            return None
        return wait_until(probe, timeout, what)
