"""The `a11y_app` fixture: the app started with its widgets on the test
desktop's accessibility bus, and that bus."""

import pytest

from harness.a11y import A11yBus, find  # noqa: F401  (re-exported for the tests)
from harness.procs import wait_until


@pytest.fixture
def a11y(launcher, test_dir):
    """The test desktop's accessibility bus, for a test that starts the app itself."""
    bus = A11yBus(test_dir, launcher.world.env(launcher.home))
    bus.start()
    yield bus
    bus.stop()


@pytest.fixture
def a11y_app(world, launcher, test_dir):
    bus = A11yBus(test_dir, world.env())
    bus.start()
    try:
        app = launcher.start(env=bus.app_env(world.env(launcher.home)))
        # The bridge registers the application shortly after the window maps.
        wait_until(lambda: bus.tree(app.pid), 30, "the app on the accessibility bus")
        yield app, bus
        launcher.stop_all()
    finally:
        bus.stop()


def wait_tree(bus, app, predicate, what, timeout=20):
    """The app's accessibility tree, once predicate(tree) holds."""
    box = {}

    def probe():
        box["tree"] = bus.tree(app.pid)
        return predicate(box["tree"])

    wait_until(probe, timeout, what, interval=0.2)
    return box["tree"]
