#!/usr/bin/env python3
"""The layer check on a small tree with one fault of each kind, and on the
project's own tree, which must have none."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_layers.py")
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "layers")


def run(root):
    done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True, check=False)
    return done.returncode, done.stdout.splitlines()


class LayerCheck(unittest.TestCase):
    def test_fixture_faults_are_each_reported(self):
        code, lines = run(FIXTURE)
        self.assertEqual(code, 1)
        expected = [
            'lib/text.h:3: includes "services/updater/feed.h", but lib/ may include only lib/',
            "services/updater/feed.h:3: includes <gtk/gtk.h>, but only shell/gtk and src/main may use the UI "
            "toolkit and web engine",
            "folders include each other in a circle: src/menu -> src/tray -> src/menu "
            "(src/menu/menu.cpp:1, src/tray/tray.h:2)",
        ]
        for line in expected:
            self.assertIn(line, lines)
        # The downward includes of the fixture are not reported.
        self.assertFalse([l for l in lines if '"shell/window.h"' in l], lines)
        self.assertEqual(len(lines), len(expected), lines)

    def test_project_tree_keeps_its_layers(self):
        code, lines = run(ROOT)
        self.assertEqual((code, lines), (0, []))


if __name__ == "__main__":
    unittest.main()
