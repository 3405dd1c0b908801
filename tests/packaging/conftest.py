"""Shared settings and helpers of the packaging tests (run by ctest, which
passes the build's paths and settings in the environment)."""

import os
import struct
import subprocess

import pytest


class Build:
    def __init__(self):
        env = os.environ
        self.source = env["TM_SOURCE_DIR"]
        self.dir = env["TM_BUILD_DIR"]
        self.identifier = env["TM_IDENTIFIER"]
        self.version = env["TM_VERSION"]
        self.domain = env["TM_APP_DOMAIN"]
        self.probe = env["TM_PROBE"]
        self.desktop_files = env["TM_DESKTOP_FILES"]
        self.program = os.path.join(self.dir, "tallowmere")
        self.desktop_entry = os.path.join(self.dir, "packaging", self.identifier + ".desktop")
        self.metainfo = os.path.join(self.dir, "packaging", self.identifier + ".metainfo.xml")
        self.description = os.path.join(self.dir, "packaging", "description.txt")

    def system_layout(self):
        """The files of the system install, relative to the prefix."""
        icons = [f"share/icons/hicolor/{s}x{s}/apps/{self.identifier}.png" for s in (32, 128, 256)]
        return {
            "bin/tallowmere",
            f"share/applications/{self.identifier}.desktop",
            f"share/metainfo/{self.identifier}.metainfo.xml",
            "share/man/man1/tallowmere.1.gz",
            "share/doc/tallowmere-desktop/copyright",
            "share/doc/tallowmere-desktop/changelog.gz",
            *icons,
        }


@pytest.fixture(scope="session")
def build():
    return Build()


def run(cmd, **kwargs):
    """Runs a command; a non-zero exit fails the test with its output."""
    result = subprocess.run(cmd, capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{cmd} exited {result.returncode}\n{result.stdout}\n{result.stderr}"
    return result


def probe(build, executable):
    """The self-updater's install location for an executable: (exit code, output line)."""
    result = subprocess.run([build.probe, executable], capture_output=True, text=True)
    return result.returncode, result.stdout.strip()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


def files_under(root):
    out = set()
    for folder, _, names in os.walk(root):
        for name in names:
            out.add(os.path.relpath(os.path.join(folder, name), root))
    return out
