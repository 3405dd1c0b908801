"""The generated desktop entry and AppStream metainfo."""

import configparser
import subprocess
import xml.etree.ElementTree as ET

from conftest import run


def desktop_group(path):
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def test_desktop_entry_passes_desktop_file_validate(build):
    result = run(["desktop-file-validate", build.desktop_entry])
    assert "error" not in result.stdout + result.stderr


def test_desktop_entry_launches_the_program_for_deep_links(build):
    entry = desktop_group(build.desktop_entry)
    assert entry["Type"] == "Application"
    assert entry["Name"] == "Tallowmere"
    assert entry["Exec"] == "tallowmere %u"
    assert entry["MimeType"] == "x-scheme-handler/tallowmere;"
    assert entry["Icon"] == build.identifier
    # The GTK backend sets the program class to the identifier.
    assert entry["StartupWMClass"] == build.identifier
    assert entry["Terminal"] == "false"


def test_metainfo_passes_appstream_validation(build):
    run(["appstreamcli", "validate", "--no-net", build.metainfo])


def test_metainfo_names_this_build(build):
    root = ET.parse(build.metainfo).getroot()
    assert root.get("type") == "desktop-application"
    assert root.findtext("id") == build.identifier
    launchable = root.find("launchable")
    assert (launchable.get("type"), launchable.text) == ("desktop-id", build.identifier + ".desktop")
    assert root.findtext("url[@type='homepage']") == "https://" + build.domain
    assert root.findtext("provides/binary") == "tallowmere"
    releases = root.findall("releases/release")
    assert [r.get("version") for r in releases] == [build.version]
    assert releases[0].get("date")


def test_generator_refuses_a_template_with_an_unknown_placeholder(build, tmp_path):
    template = tmp_path / "bad.desktop.in"
    template.write_text("[Desktop Entry]\nName=@NAME@\nIcon=@ICON_NAME@\n")
    out = tmp_path / "bad.desktop"
    result = subprocess.run([build.desktop_files, "desktop", str(template), str(out)], capture_output=True, text=True)
    assert result.returncode == 1
    assert "unknown placeholder @ICON_NAME@" in result.stderr


def test_generator_refuses_a_malformed_release_date(build, tmp_path):
    out = tmp_path / "x.metainfo.xml"
    template = f"{build.source}/packaging/tallowmere.metainfo.xml.in"
    result = subprocess.run([build.desktop_files, "metainfo", template, str(out), "15.12.2026"],
                            capture_output=True, text=True)
    assert result.returncode == 1
    assert "is not YYYY-MM-DD" in result.stderr
    assert not out.exists()
