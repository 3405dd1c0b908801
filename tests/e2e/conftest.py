"""Fixtures of the end-to-end tests. The whole run happens inside
tests/e2e/isolate (private network, /tmp, hosts and CA bundle)."""

import glob
import itertools
import os
import re

import pytest

from harness.app import App
from harness.desktop import Bus, Display, Home, base_env
from harness.origin import Origin
from harness.tray import Tray
from harness.wayland import Sway, Wayland
from harness.x11 import X11

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# The desktop session the suite runs in: "x11" (Xvfb and openbox, the default)
# or "wayland" (headless sway). The Wayland run takes the tests marked
# `wayland` (the core scenarios, which hold on both) and `wayland_only`.
SESSION = os.environ.get("TM_E2E_SESSION", "x11")


def pytest_configure(config):
    config.addinivalue_line("markers", "wayland: a scenario that also runs in the Wayland session")
    config.addinivalue_line("markers", "wayland_only: a scenario of the Wayland session only")
    if os.environ.get("TM_E2E_ISOLATED") != "1" or not os.environ.get("TM_E2E_RUN"):
        pytest.exit("the end-to-end tests run only inside tests/e2e/isolate", returncode=2)
    if SESSION not in ("x11", "wayland"):
        pytest.exit(f"TM_E2E_SESSION must be x11 or wayland, not {SESSION!r}", returncode=2)


def pytest_collection_modifyitems(config, items):
    def wanted(item):
        if SESSION == "wayland":
            return item.get_closest_marker("wayland") or item.get_closest_marker("wayland_only")
        return not item.get_closest_marker("wayland_only")
    kept = [i for i in items if wanted(i)]
    dropped = [i for i in items if not wanted(i)]
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = kept


def app_binary():
    """The app under test: $TALLOWMERE_BIN, else the newest build*/tallowmere."""
    path = os.environ.get("TALLOWMERE_BIN")
    if not path:
        found = sorted(glob.glob(os.path.join(SOURCE_DIR, "build*", "tallowmere")), key=os.path.getmtime)
        path = found[-1] if found else ""
    return path


class World:
    """The session's stand-in origin and test desktop."""

    def __init__(self, run_dir):
        self.run_dir = run_dir
        self.origin = Origin(run_dir, os.environ["TM_E2E_CERT"], os.environ["TM_E2E_KEY"],
                             os.environ["TM_E2E_CA"])
        self.session = SESSION
        self.display = Sway(run_dir) if SESSION == "wayland" else Display(run_dir)
        self.bus = Bus(run_dir)

    def start(self):
        self.origin.start()
        self.display.start()
        self.bus.start()

    def stop(self):
        self.bus.stop()
        self.display.stop()
        self.origin.stop()

    def env(self, home=None):
        """The environment of a process on the test desktop; with home, of the
        app in that home (on Wayland its runtime folder gets the compositor's socket)."""
        env = self.bus.env(base_env())
        if home is None:
            return self.display.env(env)
        env = home.env(env)
        if self.session == "wayland":
            return self.display.env(env, runtime=home.runtime)
        return self.display.env(env)

    def desktop(self):
        """The window driver of the session (X11 or Wayland)."""
        if self.session == "wayland":
            return Wayland(self.env(), self.display)
        return X11(self.env())


@pytest.fixture(scope="session")
def world():
    w = World(os.environ["TM_E2E_RUN"])
    try:
        w.start()
        yield w
    finally:
        w.stop()


@pytest.fixture(scope="session")
def origin(world):
    return world.origin


@pytest.fixture(scope="session")
def bus(world):
    return world.bus


@pytest.fixture(scope="session")
def x11(world):
    """The window driver: named after the first session, it drives the
    Wayland desktop in the Wayland run (harness/wayland.py)."""
    return world.desktop()


@pytest.fixture(scope="session")
def tray_host(world):
    t = Tray(world.bus.address)
    yield t
    t.close()


@pytest.fixture
def origin_down(origin):
    """The hosted domain unreachable for this test: the stand-in origin is
    stopped (connections to port 443 are refused) and started again after."""
    origin.stop()
    yield origin
    origin.start()


_test_count = itertools.count(1)


@pytest.fixture
def test_number():
    return next(_test_count)


@pytest.fixture
def test_dir(world, request, test_number):
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", request.node.name)[:60]
    path = os.path.join(world.run_dir, "tests", f"{test_number:03d}-{name}")
    os.makedirs(path, exist_ok=True)
    return path


@pytest.fixture
def home(world, test_dir, test_number):
    return Home(test_dir, os.path.join(world.run_dir, "rt", str(test_number)))


class Launcher:
    """Starts the app in a test's home folder; stops every start at the end."""

    def __init__(self, world, home, x11, tray_host, test_dir):
        self.world, self.home, self.x11, self.tray_host = world, home, x11, tray_host
        self.test_dir = test_dir
        self.apps = []

    def start(self, *args, wait_window=True, env=None):
        """The app with args; env replaces the test desktop's environment
        (for an app on a nested desktop)."""
        binary = app_binary()
        if not binary or not os.access(binary, os.X_OK):
            pytest.fail("no app to test: set TALLOWMERE_BIN or build the tallowmere target")
        # Commands left unanswered by an earlier test must not steer this app.
        if self.world.origin.running():
            self.world.origin.drop_commands()
        app = App(binary, env or self.world.env(self.home), self.home, self.x11, self.tray_host,
                  self.world.origin, os.path.join(self.test_dir, f"app-{len(self.apps)}.log"), args)
        self.apps.append(app)
        if wait_window:
            app.wait_window()
        return app

    def stop_all(self):
        for app in self.apps:
            app.stop()


@pytest.fixture
def launcher(world, home, x11, tray_host, test_dir):
    launcher = Launcher(world, home, x11, tray_host, test_dir)
    yield launcher
    launcher.stop_all()


@pytest.fixture
def app(launcher):
    """The app started in a fresh home folder, its window mapped."""
    return launcher.start()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    rep = outcome.get_result()
    if rep.when == "call" and rep.failed:
        launcher = item.funcargs.get("launcher")
        for i, a in enumerate(launcher.apps if launcher else []):
            rep.sections.append((f"app {i} output", a.log() or "(none)"))
