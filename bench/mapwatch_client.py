"""Runs mapwatch.py on the test display and collects its events."""

import json
import os
import subprocess
import threading
import time

from harness.procs import Proc

HERE = os.path.dirname(os.path.abspath(__file__))


class MapEvents:
    def __init__(self, env, run_dir, timeout=20):
        self.cond = threading.Condition()
        self.events = []
        self.proc = Proc("mapwatch", ["/usr/bin/python3", os.path.join(HERE, "mapwatch.py")], env=env,
                         stdout=subprocess.PIPE, log_path=os.path.join(run_dir, "mapwatch.log"))
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(timeout):
            raise RuntimeError("the map-event monitor did not start:\n" + self.proc.log_tail())

    def _read(self):
        for raw in self.proc.popen.stdout:
            line = raw.decode().strip()
            if line == "ready":
                self.ready.set()
                continue
            try:
                event = json.loads(line)
            except ValueError:
                continue
            with self.cond:
                self.events.append(event)
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def wait_for(self, predicate, timeout, alive=None):
        """The first event (from the start of the monitor) satisfying predicate."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for e in self.events:
                    if predicate(e):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError(f"no window was mapped within {timeout} s; windows seen: {self.events}\n"
                                       + ("" if self.proc.alive() else "the monitor ended:\n" + self.proc.log_tail()))
                if alive is not None and not alive():
                    raise RuntimeError("the program ended before mapping a window")
                # Woken by every new event; the short bound only re-checks alive().
                self.cond.wait(min(left, 0.5))

    def stop(self):
        self.proc.stop()
