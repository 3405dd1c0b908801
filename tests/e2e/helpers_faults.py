"""Helpers of the fault and load tests: starting the app with extra
variables or several at once, the owner of the hand-off socket, private
mounts over the window-state folder, and raw hand-off connections."""

import contextlib
import os
import subprocess

import pytest

from conftest import app_binary
from harness.app import SOCKET, App
from harness.procs import Proc

KILL_AT = "TALLOWMERE_FAULT_KILL_AT"


def require_fault_injection():
    """Skips unless the app under test was built with the install fault
    injection (the variable's name is then part of the program)."""
    with open(app_binary(), "rb") as f:
        if KILL_AT.encode() not in f.read():
            pytest.skip("the app was built without TALLOWMERE_FAULT_INJECTION")


def start_app(launcher, program=None, extra_env=None, wait_window=True, stdin=None, args=()):
    """Starts `program` (default: the built app) like the launcher does, with
    extra variables; `stdin` may hold it back (see start_together)."""
    env = dict(launcher.world.env(launcher.home))
    env.update(extra_env or {})
    app = _HeldApp(program or app_binary(), env, launcher, stdin, args)
    launcher.apps.append(app)
    if wait_window:
        app.wait_window()
    return app


class _HeldApp(App):
    """An App whose process first waits for its standard input to end when
    `stdin` is given: `exec` keeps the PID, so window lookups still work."""

    def __init__(self, program, env, launcher, stdin, args):
        log = os.path.join(launcher.test_dir, f"app-{len(launcher.apps)}.log")
        if stdin is None:
            super().__init__(program, env, launcher.home, launcher.x11, launcher.tray_host,
                             launcher.world.origin, log, args)
            return
        self.binary, self.env, self.home = program, env, launcher.home
        self.x11, self.tray_host, self.origin = launcher.x11, launcher.tray_host, launcher.world.origin
        self.log_path = log
        self.since = self.origin.mark() if self.origin.running() else 0
        self.proc = Proc("tallowmere", ["/bin/sh", "-c", 'read _ignored; exec "$0" "$@"', program, *args],
                         env=env, cwd=launcher.home.home, log_path=log, stdin=stdin)
        self.pid = self.proc.pid
        self.wid = None


def start_together(launcher, count):
    """Starts `count` apps that all wait on one pipe, then closes it: they
    are released at the same moment. Returns the apps (windows not awaited)."""
    read_end, write_end = os.pipe()
    try:
        apps = [start_app(launcher, wait_window=False, stdin=read_end) for _ in range(count)]
    finally:
        os.close(read_end)
    os.close(write_end)
    return apps


def socket_owners():
    """PIDs of the processes holding the listening hand-off socket."""
    inodes = set()
    with open("/proc/net/unix") as f:
        next(f)
        for line in f:
            fields = line.split()
            # Flags 00010000: a listening socket.
            if len(fields) >= 8 and fields[7] == SOCKET and int(fields[3], 16) & 0x10000:
                inodes.add(fields[6])
    links = {f"socket:[{i}]" for i in inodes}
    owners = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") in links:
                    owners.add(int(pid))
                    break
            except OSError:
                continue
    return owners


def run(*argv):
    r = subprocess.run(list(argv), capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise AssertionError(f"{argv} failed: {r.stderr.strip()}")


@contextlib.contextmanager
def mounted_over(folder, kind):
    """Mounts over `folder` for the block: "full" a 64 KiB tmpfs holding the
    folder's files and filled to the last byte, "read-only" a read-only bind
    mount of the folder itself. Unmounted afterwards. The tests run as root in
    a private mount namespace (tests/e2e/isolate), so this touches nothing
    outside the run."""
    os.makedirs(folder, exist_ok=True)
    if kind == "full":
        saved = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                saved[name] = f.read()
        run("mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tm-e2e-full", folder)
        for name, data in saved.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        fill(os.path.join(folder, ".filler"))
    elif kind == "read-only":
        run("mount", "--bind", folder, folder)
        run("mount", "-o", "remount,ro,bind", folder)
    else:
        raise ValueError(kind)
    try:
        yield folder
    finally:
        run("umount", folder)


def fill(path):
    """Writes to path until the file system has no byte left."""
    with open(path, "wb", buffering=0) as f:
        block = b"\0" * 4096
        while True:
            try:
                if f.write(block) == 0:
                    break
            except OSError:
                break
        while True:
            try:
                if f.write(b"\0") == 0:
                    break
            except OSError:
                break
