"""The test desktop: an X server, a window manager, a private session bus
with recording stand-ins of the desktop services, and per-test home folders
whose default handler for web, mail, phone and SMS addresses is a recorder."""

import json
import os
import select
import subprocess

from .procs import Proc, Timeout, wait_until

E2E = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVICES = os.path.join(E2E, "services")
RECORDER = os.path.join(SERVICES, "url-recorder")
HANDLED_SCHEMES = ("http", "https", "mailto", "tel", "sms")


def _read_line(stream, timeout, what):
    """One line from a pipe, waiting at most timeout seconds."""
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise Timeout(f"timed out after {timeout} s waiting for {what}")
    line = stream.readline()
    if not line:
        raise AssertionError(f"{what}: the process closed its output")
    return line.decode().strip()


class Display:
    """Xvfb on a free display (chosen by -displayfd) with openbox on it."""

    def __init__(self, run_dir, size="1920x1200x24"):
        self.run_dir = run_dir
        self.size = size
        self.xvfb = self.wm = None
        self.name = None

    def start(self, timeout=20):
        self.xvfb = Proc("xvfb", ["Xvfb", "-displayfd", "1", "-screen", "0", self.size,
                                   "-nolisten", "tcp", "-noreset"],
                         stdout=subprocess.PIPE,
                         log_path=os.path.join(self.run_dir, "xvfb.log"))
        number = _read_line(self.xvfb.popen.stdout, timeout, "Xvfb to choose a display")
        self.name = f":{number}"
        self.wm = Proc("openbox", ["openbox", "--sm-disable"], env=self.env(os.environ),
                       log_path=os.path.join(self.run_dir, "openbox.log"))
        wait_until(self._wm_running, timeout, "openbox to manage the display")

    def _wm_running(self):
        if not self.wm.alive():
            raise AssertionError("openbox exited:\n" + self.wm.log_tail())
        r = subprocess.run(["wmctrl", "-m"], env=self.env(os.environ), capture_output=True, text=True)
        return r.returncode == 0 and "Openbox" in r.stdout

    def env(self, base):
        env = dict(base)
        env["DISPLAY"] = self.name
        return env

    def stop(self):
        for p in (self.wm, self.xvfb):
            if p:
                p.stop()


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir={run_dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Bus:
    """A private session bus and the recording services on it.

    The bus activates no services: nothing of the machine's own desktop (an
    accessibility bus, a settings daemon) starts behind the tests' back.
    """

    def __init__(self, run_dir, hanging_notifications=False, notification_capabilities=None):
        self.run_dir = run_dir
        self.hanging_notifications = hanging_notifications
        self.notification_capabilities = notification_capabilities
        self.daemon = None
        self.address = None
        self.services = []
        self.tray_record = os.path.join(run_dir, "tray-items.json")
        self.notifications_path = os.path.join(run_dir, "notifications.jsonl")

    def start(self, timeout=20):
        config = os.path.join(self.run_dir, "session-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(run_dir=self.run_dir))
        self.daemon = Proc("dbus-daemon", ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                                           "--print-address=1"],
                           stdout=subprocess.PIPE,
                           log_path=os.path.join(self.run_dir, "dbus.log"))
        self.address = _read_line(self.daemon.popen.stdout, timeout, "dbus-daemon to print its address")
        env = self.env(os.environ)
        self.services = [
            Proc("sni-watcher", ["/usr/bin/python3", os.path.join(SERVICES, "sni_watcher.py"), self.tray_record],
                 env=env, log_path=os.path.join(self.run_dir, "sni-watcher.log")),
            Proc("notifyd", ["/usr/bin/python3", os.path.join(SERVICES, "notifyd.py"),
                             *(["--hang"] if self.hanging_notifications else []),
                             *([f"--capabilities={','.join(self.notification_capabilities)}"]
                               if self.notification_capabilities else []),
                             self.notifications_path],
                 env=env, log_path=os.path.join(self.run_dir, "notifyd.log")),
        ]
        for name, proc in (("org.kde.StatusNotifierWatcher", self.services[0]),
                           ("org.freedesktop.Notifications", self.services[1])):
            wait_until(lambda: self._owned(name, proc), timeout, f"{name} on the test bus")

    def _owned(self, name, proc):
        if not proc.alive():
            raise AssertionError(f"{proc.name} exited:\n" + proc.log_tail())
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                           env=self.env(os.environ), capture_output=True, text=True)
        return r.returncode == 0 and "boolean true" in r.stdout

    def env(self, base):
        env = dict(base)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        return env

    def notifications(self):
        """Every Notify call the notification server received, oldest first."""
        try:
            with open(self.notifications_path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def closed_notifications(self):
        """The ids of every CloseNotification call the server received, in order."""
        try:
            with open(self.notifications_path + ".closed") as f:
                return [json.loads(line)["id"] for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def invoke_action(self, nid, key="default", token=None):
        """Acts as the user on the shown notification nid: the server emits
        ActivationToken(nid, token) when a token is given, then
        ActionInvoked(nid, key), then NotificationClosed(nid, 2)."""
        method, extra = "InvokeAction", []
        if token is not None:
            method, extra = "InvokeActionWithToken", [f"string:{token}"]
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
                        "/org/freedesktop/Notifications", f"org.tallowmere.Test.Notifications.{method}",
                        f"uint32:{nid}", f"string:{key}", *extra],
                       env=self.env(os.environ), capture_output=True, text=True, timeout=15, check=True)

    def stop(self):
        for p in self.services + [self.daemon]:
            if p:
                p.stop()


class Home:
    """A fresh home folder with its XDG folders for one run of the app.

    Its default handler for http, https, mailto, tel and sms is the URL
    recorder, for GIO (g_app_info_launch_default_for_uri) and xdg-open alike.
    """

    def __init__(self, root, runtime):
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        # Sockets live in the runtime folder: its path stays short (a socket
        # path has at most 107 bytes).
        self.runtime = runtime
        self.opened_path = os.path.join(root, "opened.txt")
        for d in (self.config, self.data, self.cache, os.path.join(self.data, "applications")):
            os.makedirs(d, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        mimes = "".join(f"x-scheme-handler/{s};" for s in HANDLED_SCHEMES)
        with open(os.path.join(self.data, "applications", "tm-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=URL recorder\n"
                    f"Exec={RECORDER} {self.opened_path} %u\n"
                    f"MimeType={mimes}\nNoDisplay=true\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in HANDLED_SCHEMES:
                f.write(f"x-scheme-handler/{s}=tm-recorder.desktop\n")

    def env(self, base):
        env = dict(base)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
        })
        return env

    def opened(self):
        """The addresses handed to the desktop's default handler, in order."""
        try:
            with open(self.opened_path) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def handler_environment(self):
        """The environment the default handler was last started with (a dict;
        empty when it has not run)."""
        try:
            with open(self.opened_path + ".env") as f:
                return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        except FileNotFoundError:
            return {}

    def slow_handler(self, seconds):
        """Makes the default handler take `seconds` before it records."""
        with open(self.opened_path + ".delay", "w") as f:
            f.write(str(seconds))

    def handler_starts(self):
        """The argument lists the slow handler was started with, in order."""
        try:
            with open(self.opened_path + ".started") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def path(self, *parts):
        return os.path.join(self.home, *parts)


def base_env():
    """The environment every process of the test desktop starts from. No
    GDK_BACKEND: the app picks its backend the GTK way, from the display the
    session offers (DISPLAY on X11, WAYLAND_DISPLAY on Wayland)."""
    keep = ("PATH", "SSL_CERT_FILE", "TM_E2E_RUN", "TM_E2E_CA")
    env = {k: os.environ[k] for k in keep if k in os.environ}
    env.update({
        "LANG": "C.UTF-8",
        "NO_AT_BRIDGE": "1",
        "GSETTINGS_BACKEND": "memory",
    })
    return env
