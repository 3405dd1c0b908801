"""`cmake --install` into a staging folder: the system layout."""

import os

import pytest

from conftest import files_under, png_size, run


@pytest.fixture(scope="module")
def staged(build, tmp_path_factory):
    dest = tmp_path_factory.mktemp("destdir")
    run(["cmake", "--install", build.dir, "--prefix", "/usr"], env={**os.environ, "DESTDIR": str(dest)})
    return dest / "usr"


def test_install_writes_exactly_the_system_layout(build, staged):
    # No bundle marker, helper or template: a system copy is the package manager's.
    assert files_under(staged) == build.system_layout()
    assert os.access(staged / "bin/tallowmere", os.X_OK)


@pytest.mark.parametrize("size", [32, 128, 256])
def test_each_icon_folder_holds_an_icon_of_its_size(build, staged, size):
    assert png_size(staged / f"share/icons/hicolor/{size}x{size}/apps/{build.identifier}.png") == (size, size)
