"""The relocatable bundle folder made by scripts/make-bundle from this build,
its desktop-entry helper, and a signed update package made from it."""

import base64
import json
import os
import shutil
import subprocess

import pytest

from conftest import files_under, png_size, probe, run

# Folder names a user may well unpack into; each character here needs its own
# escape in a desktop entry's Exec value.
AWKWARD_FOLDER = 'Apps & "tools" $HOME `x` back\\slash'


@pytest.fixture(scope="module")
def bundle(build, tmp_path_factory):
    out = tmp_path_factory.mktemp("dist")
    result = run([f"{build.source}/scripts/make-bundle", "--no-build", build.dir, str(out)])
    path = out / "Tallowmere"
    assert result.stdout.strip() == str(path)
    return path


def test_bundle_holds_program_install_helper_marker_icons_and_desktop_helper(build, bundle):
    icons = {f"icons/hicolor/{s}x{s}/apps/{build.identifier}.png" for s in (32, 128, 256)}
    assert files_under(bundle) == {
        "tallowmere", "tallowmere-install-helper", ".tallowmere-bundle", "install-desktop-entry",
        f"{build.identifier}.desktop", *icons,
    }
    assert os.access(bundle / "tallowmere", os.X_OK)
    assert os.access(bundle / "tallowmere-install-helper", os.X_OK)
    assert os.access(bundle / "install-desktop-entry", os.X_OK)
    assert png_size(bundle / f"icons/hicolor/256x256/apps/{build.identifier}.png") == (256, 256)


def test_bundle_program_resolves_its_libraries_and_has_no_search_path(bundle):
    ldd = run(["ldd", str(bundle / "tallowmere")]).stdout
    assert "libwebkit2gtk-4.1.so" in ldd
    assert "not found" not in ldd
    dynamic = run(["readelf", "-d", str(bundle / "tallowmere")]).stdout
    assert "RPATH" not in dynamic and "RUNPATH" not in dynamic


def test_install_helper_uses_no_toolkit_and_has_no_search_path(bundle):
    # It runs as root: no library is looked for where a user could put one,
    # and none of the toolkit's start-up code runs in it.
    ldd = run(["ldd", str(bundle / "tallowmere-install-helper")]).stdout
    assert "not found" not in ldd
    assert "libgtk" not in ldd and "libwebkit" not in ldd
    dynamic = run(["readelf", "-d", str(bundle / "tallowmere-install-helper")]).stdout
    assert "RPATH" not in dynamic and "RUNPATH" not in dynamic


def test_updater_takes_the_bundle_folder_wherever_it_is_moved(build, bundle, tmp_path):
    moved = tmp_path / "elsewhere with space" / "Tallowmere"
    shutil.copytree(bundle, moved, symlinks=True)
    assert probe(build, str(moved / "tallowmere")) == (0, f"location: {moved}")


def test_updater_refuses_the_folder_without_its_marker(build, bundle, tmp_path):
    copy = tmp_path / "Tallowmere"
    shutil.copytree(bundle, copy, symlinks=True)
    (copy / ".tallowmere-bundle").unlink()
    assert probe(build, str(copy / "tallowmere")) == (1, "Failed to determine updater package extract path.")


def user_env(tmp_path):
    env = dict(os.environ)
    env["HOME"] = str(tmp_path / "home")
    env["XDG_DATA_HOME"] = str(tmp_path / "data")
    return env


def test_desktop_helper_writes_a_valid_entry_that_starts_the_bundle_program(build, bundle, tmp_path):
    # The program is swapped for a recorder so that the desktop's own launcher
    # (GIO) can be asked to open a deep link through the written entry.
    folder = tmp_path / AWKWARD_FOLDER / "Tallowmere"
    shutil.copytree(bundle, folder, symlinks=True)
    record = tmp_path / "argv.txt"
    recorder = folder / "tallowmere"
    recorder.unlink()
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$0" "$@" > "{record}"\n')
    recorder.chmod(0o755)

    env = user_env(tmp_path)
    result = run([str(folder / "install-desktop-entry")], env=env)
    entry = tmp_path / "data" / "applications" / f"{build.identifier}.desktop"
    assert result.stdout.strip() == str(entry)
    run(["desktop-file-validate", str(entry)])
    assert (tmp_path / "data" / f"icons/hicolor/128x128/apps/{build.identifier}.png").is_file()

    # GIO parses the entry's Exec as a desktop would, starts the program and
    # hands back its process id; the launcher waits for that process to end.
    launcher = (
        "import os, sys, gi\n"
        "gi.require_version('Gio', '2.0')\n"
        "from gi.repository import Gio, GLib\n"
        "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
        "assert info.get_string('MimeType') == 'x-scheme-handler/tallowmere;'\n"
        "pids = []\n"
        "info.launch_uris_as_manager(['tallowmere://tasks?x=1'], None, GLib.SpawnFlags.DO_NOT_REAP_CHILD,\n"
        "                            None, None, lambda app, pid, data: pids.append(pid), None)\n"
        "assert len(pids) == 1\n"
        "os.waitpid(pids[0], 0)\n"
    )
    run(["/usr/bin/python3", "-c", launcher, str(entry)], env=env, timeout=60)
    assert record.read_text().splitlines() == [str(recorder), "tallowmere://tasks?x=1"]


@pytest.mark.parametrize("parent,remove,message", [
    ("plain", "tallowmere", "no executable"),
    ("plain", "{id}.desktop", "no desktop entry template"),
    ("100% done", None, "holds a '%'"),
])
def test_desktop_helper_refuses_what_it_cannot_register(build, bundle, tmp_path, parent, remove, message):
    folder = tmp_path / parent / "Tallowmere"
    shutil.copytree(bundle, folder, symlinks=True)
    if remove:
        (folder / remove.format(id=build.identifier)).unlink()
    result = subprocess.run([str(folder / "install-desktop-entry")], env=user_env(tmp_path),
                            capture_output=True, text=True)
    assert result.returncode == 1
    assert message in result.stderr
    assert not (tmp_path / "data" / "applications").exists()


def test_make_release_turns_the_bundle_into_a_signed_update(build, bundle, tmp_path):
    keys = tmp_path / "keys"
    keys.mkdir()
    run(["minisign", "-G", "-W", "-p", str(keys / "update.pub"), "-s", str(keys / "update.key")])
    out = tmp_path / "release"

    def make_release(version):
        return subprocess.run([f"{build.source}/scripts/make-release", "--bundle", str(bundle), "--version", version,
                               "--notes", "Fixes", "--secret-key", str(keys / "update.key"),
                               "--base-url", f"https://{build.domain}/downloads/", "--out", str(out)],
                              capture_output=True, text=True, timeout=120)

    # The bundle's marker records the build's version; a release under any
    # other version is refused.
    assert (bundle / ".tallowmere-bundle").read_text().splitlines()[-1] == f"version={build.version}"
    refused = make_release("99.0.0")
    assert refused.returncode != 0
    assert f"records version {build.version}, not 99.0.0" in refused.stderr
    assert not out.exists() or not any(out.iterdir())

    result = make_release(build.version)
    assert result.returncode == 0, result.stderr
    package = out / f"Tallowmere_{build.version}_x86_64.tar.gz"
    assert result.stdout.strip() == str(package)
    run(["minisign", "-V", "-p", str(keys / "update.pub"), "-m", str(package)])

    feed = json.loads((out / "latest.json").read_text())
    assert feed["version"] == build.version
    signature = base64.b64encode((out / (package.name + ".minisig")).read_bytes()).decode()
    for key in ("linux-x86_64-app", "linux-x86_64"):
        assert feed["platforms"][key] == {"signature": signature,
                                          "url": f"https://{build.domain}/downloads/{package.name}"}

    # Unpacked, the package is again a bundle folder the updater accepts.
    unpacked = tmp_path / "unpacked"
    unpacked.mkdir()
    run(["tar", "-xzf", str(package), "-C", str(unpacked)])
    assert probe(build, str(unpacked / "Tallowmere" / "tallowmere")) == (0, f"location: {unpacked / 'Tallowmere'}")
