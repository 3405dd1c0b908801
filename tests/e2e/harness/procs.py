"""Starting and stopping helper processes by PID, and bounded polling."""

import os
import signal
import subprocess
import time


class Timeout(AssertionError):
    pass


def wait_until(probe, timeout, what, interval=0.05):
    """Calls probe() until it returns a true value and returns that value.

    Raises Timeout (an AssertionError, so it reads as a test failure) when
    timeout seconds pass first.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def _stat(pid):
    """(state, start time) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return fields[0], fields[19]


def descendants(pid):
    """(pid, start time) of every living descendant of pid, children first."""
    found, queue = [], [pid]
    while queue:
        parent = queue.pop(0)
        try:
            tasks = os.listdir(f"/proc/{parent}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{parent}/task/{tid}/children") as f:
                    kids = [int(x) for x in f.read().split()]
            except OSError:
                kids = []
            for kid in kids:
                st = _stat(kid)
                if st and all(kid != p for p, _ in found):
                    found.append((kid, st[1]))
                    queue.append(kid)
    return found


class Proc:
    """A started helper process; stop() ends it and its descendants by PID."""

    def __init__(self, name, argv, env=None, log_path=None, cwd=None, **popen):
        self.name = name
        self.argv = list(argv)
        self.log_path = log_path
        self._log = open(log_path, "ab") if log_path else subprocess.DEVNULL
        popen.setdefault("stdout", self._log)
        popen.setdefault("stderr", self._log)
        popen.setdefault("stdin", subprocess.DEVNULL)
        # Its own session: a Ctrl+C on the terminal reaches only the driver,
        # which then stops every helper in order.
        popen.setdefault("start_new_session", True)
        self.popen = subprocess.Popen(self.argv, env=env, cwd=cwd, **popen)
        self.pid = self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """The exit status, waiting at most timeout seconds (None if still running)."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def signal(self, sig):
        if self.alive():
            os.kill(self.pid, sig)

    def stop(self, grace=5.0):
        """SIGTERM, then SIGKILL after grace seconds; then the same for any
        descendant left behind. Returns the exit status."""
        kids = descendants(self.pid)
        if self.alive():
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            if self.wait(grace) is None:
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.popen.wait(timeout=grace)
        for kid in kids:
            _kill_leftover(kid, grace)
        if self._log is not subprocess.DEVNULL:
            self._log.close()
            self._log = subprocess.DEVNULL
        return self.popen.returncode

    def log_tail(self, limit=8000):
        if not self.log_path or not os.path.exists(self.log_path):
            return ""
        with open(self.log_path, "rb") as f:
            data = f.read()
        return data[-limit:].decode("utf-8", "replace")


def _kill_leftover(kid, grace):
    pid, started = kid

    def gone():
        st = _stat(pid)
        # A zombie is gone for our purpose (its parent reaps it); a different
        # start time means the PID now belongs to another process.
        return st is None or st[0] == "Z" or st[1] != started

    if gone():
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        wait_until(gone, grace, f"process {pid} to end")
    except Timeout:
        if not gone():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
