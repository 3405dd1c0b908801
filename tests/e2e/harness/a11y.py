"""The accessibility bus of the test desktop, and reading an app's widgets
through it.

The test bus activates nothing, so the bus launcher is started here on it;
the app, started without NO_AT_BRIDGE, then exposes its widgets there. The
tree is read by fixtures/a11y_tree.py in a process of its own.
"""

import json
import os
import subprocess

from harness.procs import Proc, wait_until

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TREE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures", "a11y_tree.py")


class A11yBus:
    def __init__(self, run_dir, env):
        self.run_dir = run_dir
        self.env = dict(env)
        self.proc = None

    def start(self, timeout=20):
        self.proc = Proc("at-spi-bus-launcher", [LAUNCHER, "--launch-immediately"], env=self.env,
                         log_path=os.path.join(self.run_dir, "at-spi-bus.log"))
        wait_until(self._owned, timeout, "org.a11y.Bus on the test bus")

    def _owned(self):
        if not self.proc.alive():
            raise AssertionError("at-spi-bus-launcher exited:\n" + self.proc.log_tail())
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                           env=self.env, capture_output=True, text=True)
        return r.returncode == 0 and "boolean true" in r.stdout

    def app_env(self, env):
        """The environment of an app whose widgets are to be read."""
        env = dict(env)
        env.pop("NO_AT_BRIDGE", None)
        return env

    def tree(self, pid, timeout=30):
        """Every accessible object of the process's application, in tree order."""
        r = subprocess.run(["/usr/bin/python3", TREE, str(pid)], env=self.env, capture_output=True, text=True,
                           timeout=timeout)
        if r.returncode != 0:
            raise AssertionError(f"reading the accessibility tree failed: {r.stderr.strip()}")
        return [json.loads(line) for line in r.stdout.splitlines() if line.strip()]

    def stop(self):
        if self.proc is not None:
            self.proc.stop()
            self.proc = None


def find(tree, role=None, name=None, state=None):
    """The objects of a tree with this role, name (a string or a predicate) and state."""
    out = []
    for node in tree:
        if role is not None and node["role"] != role:
            continue
        if name is not None and not (name(node["name"]) if callable(name) else node["name"] == name):
            continue
        if state is not None and state not in node["states"]:
            continue
        out.append(node)
    return out
