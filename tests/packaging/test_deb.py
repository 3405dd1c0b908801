"""The Debian package made by cpack from this build."""

import glob
import os
import stat
import subprocess

import pytest

from conftest import probe, run


@pytest.fixture(scope="module")
def deb(build, tmp_path_factory):
    out = tmp_path_factory.mktemp("deb")
    run(["cpack", "-G", "DEB", "--config", os.path.join(build.dir, "CPackConfig.cmake"), "-B", str(out)])
    found = glob.glob(str(out / "*.deb"))
    assert len(found) == 1, found
    return found[0]


def field(deb, name):
    return run(["dpkg-deb", "-f", deb, name]).stdout.strip()


def test_control_fields_name_the_package_and_its_library_dependencies(build, deb):
    assert os.path.basename(deb).startswith(f"tallowmere-desktop_{build.version}_")
    assert field(deb, "Package") == "tallowmere-desktop"
    assert field(deb, "Version") == build.version
    # From dpkg-shlibdeps over the program: the libraries it actually links.
    depends = [d.strip().split()[0] for d in field(deb, "Depends").split(",")]
    for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl3-gnutls", "libsodium23", "libarchive13"):
        assert library in depends
    # A dictionary for the page's spell checking.
    assert field(deb, "Recommends") == "hunspell-en-us | hunspell-dictionary"
    # The long description is the configuration's own, in lines that fit.
    with open(build.description, encoding="utf-8") as f:
        description = f.read()
    long_lines = [line.strip() for line in field(deb, "Description").splitlines()[1:]]
    assert long_lines == description.split("\n")[:-1]
    assert all(0 < len(line) <= 72 for line in long_lines)
    assert " ".join(long_lines).startswith("Tallowmere desktop: a desktop shell")
    info = run(["dpkg-deb", "-I", deb]).stdout
    assert "postinst" in info and "postrm" in info


def test_package_installs_the_system_layout_under_usr(build, deb):
    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files = {line.split()[-1] for line in listing if not line.startswith("d")}
    assert files == {"./usr/" + f for f in build.system_layout()}


def test_updater_refuses_to_replace_the_package_managers_copy(build, deb, tmp_path):
    root = tmp_path / "root"
    run(["dpkg-deb", "-x", deb, str(root)])
    program = root / "usr" / "bin" / "tallowmere"
    assert os.access(program, os.X_OK)
    assert probe(build, str(program)) == (1, "Failed to determine updater package extract path.")


@pytest.fixture(scope="module")
def maintainer_scripts(deb, tmp_path_factory):
    control = tmp_path_factory.mktemp("control")
    run(["dpkg-deb", "-e", deb, str(control)])
    return control


@pytest.mark.parametrize("script,args", [("postinst", ["configure", ""]), ("postrm", ["remove"])])
def test_maintainer_script_refreshes_the_desktop_database(maintainer_scripts, tmp_path, script, args):
    path = maintainer_scripts / script
    assert os.stat(path).st_mode & stat.S_IXUSR
    # Stand-ins for the desktop tools record their arguments (and leave this
    # machine's caches alone).
    tools = tmp_path / "tools"
    tools.mkdir()
    calls = tmp_path / "calls"
    for tool in ("update-desktop-database", "gtk-update-icon-cache"):
        stub = tools / tool
        stub.write_text(f'#!/bin/sh\necho "{tool} $*" >> "{calls}"\n')
        stub.chmod(0o755)
    run(["/bin/sh", str(path), *args], env={"PATH": f"{tools}:/usr/bin:/bin"})
    expected = ["update-desktop-database -q /usr/share/applications"]
    # The icon cache is refreshed only where the hicolor theme is installed.
    if os.path.isfile("/usr/share/icons/hicolor/index.theme"):
        expected.append("gtk-update-icon-cache -q -t -f /usr/share/icons/hicolor")
    assert calls.read_text().splitlines() == expected


@pytest.mark.parametrize("script,args", [("postinst", ["configure", ""]), ("postrm", ["purge"])])
def test_maintainer_script_succeeds_without_the_desktop_tools(maintainer_scripts, tmp_path, script, args):
    empty = tmp_path / "empty"
    empty.mkdir()
    result = subprocess.run(["/bin/sh", str(maintainer_scripts / script), *args], env={"PATH": str(empty)},
                            capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")


def test_lintian_finds_no_error_and_no_warning(deb):
    # Debian's own checker of packages. Informational tags are not faults;
    # errors and warnings are.
    result = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb],
                            capture_output=True, text=True, timeout=240)
    tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    assert tags == [] and result.returncode == 0, result.stdout + result.stderr
