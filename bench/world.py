"""The benchmark's test world: the end-to-end harness's stand-in origin, Xvfb
desktop and private session bus, plus the X11 map-event monitor and a
connection that reads and sets window sizes."""

import os

from harness.desktop import Bus, Display, base_env
from harness.origin import Origin
from mapwatch_client import MapEvents
from window_size import Windows


class BenchWorld:
    def __init__(self, run_dir):
        self._base_env = base_env
        self.run_dir = run_dir
        self.ca = os.environ["TM_E2E_CA"]
        self.origin = Origin(run_dir, os.environ["TM_E2E_CERT"], os.environ["TM_E2E_KEY"], self.ca)
        self.display = Display(run_dir)
        self.bus = Bus(run_dir)
        self.maps = None
        self.windows = None

    def start(self):
        self.origin.start()
        self.display.start()
        self.bus.start()
        self.maps = MapEvents(self.display.env(self._base_env()), self.run_dir)
        self.windows = Windows(self.display.name)

    def env(self, home=None):
        env = self.bus.env(self.display.env(self._base_env()))
        return home.env(env) if home else env

    def stop(self):
        if self.windows:
            self.windows.close()
        if self.maps:
            self.maps.stop()
        self.bus.stop()
        self.display.stop()
        self.origin.stop()
