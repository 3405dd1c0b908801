"""Helpers of the download tests: what the origin's /_api/file sends, the
files in a folder, and a recorder of the launcher-entry progress."""

import json
import os
import subprocess

from harness.procs import Proc, wait_until

SERVICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "services")


def file_bytes(size):
    """The body of /_api/file?size=size (as the origin makes it)."""
    return bytes((i * 7 + i // 256) % 256 for i in range(size))


def listing(folder):
    """The names in folder, hidden ones included; [] when it is missing."""
    try:
        return sorted(os.listdir(folder))
    except FileNotFoundError:
        return []


def wait_file(path, timeout=20):
    return wait_until(lambda: os.path.exists(path), timeout, f"{path} to be saved")


def files_named(root, name):
    """Every file called name below root."""
    return sorted(os.path.join(d, name) for d, _, files in os.walk(root) if name in files)


class LauncherRecorder:
    """Records com.canonical.Unity.LauncherEntry Update signals on the test bus."""

    def __init__(self, world, test_dir):
        self.path = os.path.join(test_dir, "launcher.jsonl")
        self.name = "test.tallowmere.LauncherRecorder"
        env = world.bus.env(os.environ)
        self.env = env
        self.proc = Proc("launcher-recorder",
                         ["/usr/bin/python3", os.path.join(SERVICES, "launcher_recorder.py"), self.path, self.name],
                         env=env, log_path=os.path.join(test_dir, "launcher-recorder.log"))
        wait_until(self._ready, 15, "the launcher recorder on the test bus")

    def _ready(self):
        if not self.proc.alive():
            raise AssertionError("the launcher recorder exited:\n" + self.proc.log_tail())
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{self.name}"],
                           env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and "boolean true" in r.stdout

    def updates(self):
        try:
            with open(self.path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.proc.stop()
