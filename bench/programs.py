"""The programs compared: the app, the engine's floor and three peers, each
started fresh with a home folder of its own on the landing page of the
stand-in origin."""

import hashlib
import inspect
import itertools
import os
import subprocess
import time

from harness.desktop import Home
from harness.procs import Proc

URL = "https://tallowmere.test/desktop"
APP = None  # the app's executable, set by the driver
FLOOR = None  # the engine's floor (bench/floor.c), set by the driver

# The size the app opens its window at (config/config.cpp, the main window):
# every program shows the page in a window of this size. Chromium is told on
# its command line, the floor opens at it; the windows of surf and GNOME Web
# are resized from outside once they are mapped (see resized_after_map).
WINDOW = (1440, 900)

CHROMIUM_FLAGS = [
    "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-quic",
]

_serial = itertools.count(1)


def prepare_home(prog, run_root, ca_path):
    """A fresh home for one run. Chromium reads trust from an NSS database in
    the home folder, not the system CA bundle: the test CA is added there."""
    n = next(_serial)
    root = os.path.join(run_root, f"{prog}-{n}")
    if len(inspect.signature(Home).parameters) >= 2:
        # A short runtime folder of its own: socket paths have a length limit.
        home = Home(root, os.path.join(run_root, "rt", str(n)))
    else:
        home = Home(root)
    if prog == "chromium":
        nssdb = os.path.join(home.home, ".pki", "nssdb")
        os.makedirs(nssdb, exist_ok=True)
        subprocess.run(["certutil", "-d", f"sql:{nssdb}", "-N", "--empty-password"], check=True,
                       capture_output=True)
        subprocess.run(["certutil", "-d", f"sql:{nssdb}", "-A", "-t", "C,,", "-n", "tallowmere-test-ca",
                        "-i", ca_path], check=True, capture_output=True)
    if prog == "epiphany":
        prepare_epiphany(home)
    return home


def argv(prog, home):
    if prog == "ours":
        return [APP]
    if prog == "floor":
        return [FLOOR, URL]
    if prog == "epiphany":
        # GNOME Web's web-app mode: a private instance in application mode
        # whose profile is a folder of its own, named the way GNOME Web names
        # the profiles of the web apps it installs.
        return ["epiphany", "--application-mode", f"--profile={epiphany_profile(home)}", URL]
    if prog == "surf":
        return ["surf", URL]
    if prog == "chromium":
        return ["chromium", f"--app={URL}", f"--user-data-dir={os.path.join(home.root, 'chromium-profile')}",
                f"--window-size={WINDOW[0]},{WINDOW[1]}", *CHROMIUM_FLAGS]
    raise ValueError(prog)


# GNOME Web names a web app after a SHA-1 checksum of its address.
EPIPHANY_APP_ID = "org.gnome.Epiphany.WebApp_" + hashlib.sha1(URL.encode()).hexdigest()


def epiphany_profile(home):
    return os.path.join(home.home, ".local", "share", EPIPHANY_APP_ID)


def prepare_epiphany(home):
    """The profile of an installed web app: its folder, its desktop file and
    the marker GNOME Web leaves in the profile of a web app."""
    profile = epiphany_profile(home)
    os.makedirs(profile, exist_ok=True)
    icon = os.path.join(profile, "app-icon.png")
    open(icon, "wb").close()
    desktop = os.path.join(profile, EPIPHANY_APP_ID + ".desktop")
    with open(desktop, "w") as f:
        f.write("[Desktop Entry]\nName=Tallowmere\nType=Application\nTerminal=false\n"
                f"Exec=epiphany --application-mode --profile={profile} {URL}\n"
                f"Icon={icon}\nStartupNotify=true\nStartupWMClass={EPIPHANY_APP_ID}\n"
                "Categories=Network;GNOME;GTK;\nX-Purism-FormFactor=Workstation;Mobile;\n")
    open(os.path.join(profile, ".app"), "w").close()
    apps = os.path.join(home.home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    os.symlink(desktop, os.path.join(apps, EPIPHANY_APP_ID + ".desktop"))


def resized_after_map(prog):
    """Whether the driver sets the window size of prog after it maps."""
    return prog in ("surf", "epiphany")


def launch(prog, env, home, log_dir):
    """Starts prog; returns (Proc, wall-clock time just before the exec)."""
    cmd = argv(prog, home)
    log = os.path.join(log_dir, f"{prog}.log")
    exec_time = time.time()
    proc = Proc(prog, cmd, env=env, cwd=home.home, log_path=log)
    return proc, exec_time


def versions(progs):
    """One line about each program, for the record."""
    out = {}
    for prog in progs:
        if prog in ("ours", "floor"):
            out[prog] = os.path.basename(APP if prog == "ours" else FLOOR)
            continue
        pkg = {"surf": "surf", "chromium": "chromium", "epiphany": "epiphany-browser"}[prog]
        r = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", pkg], capture_output=True, text=True)
        out[prog] = r.stdout.strip() or "?"
    return out
