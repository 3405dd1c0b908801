"""A product build refuses an update public key of the wrong shape when it
is configured, instead of building a program whose every update fails its
signature check."""

import base64
import os
import subprocess
import tempfile

import pytest

# A public-key file as minisign writes it (the key itself made up).
GOOD_FILE = b"untrusted comment: minisign public key C62CB1D635D69B4\nRWS0aV1jHctiDPgIjWf50WIVMdvVwcitQz++YinchdsbkmqJAK5rYroQ\n"


def configure(build, key):
    with tempfile.TemporaryDirectory(prefix="tm-configure-") as binary:
        return subprocess.run(
            ["cmake", "-S", build.source, "-B", binary, "-G", "Ninja", f"-DTALLOWMERE_UPDATE_PUBKEY={key}"],
            capture_output=True, text=True, timeout=120)


def b64(data):
    return base64.b64encode(data).decode()


@pytest.mark.parametrize("key, reason", [
    ("QUJD", "; got 4 characters"),
    (b64(GOOD_FILE)[:-4], "; got 148 characters"),
    ("!" * 152, "; got 152 characters"),
    (b64(b"a" * 113), "; it decodes to something other than an untrusted comment line and a key line"),
    # The secret-key file's first line instead of the public one's.
    (b64(GOOD_FILE.replace(b"RWS0", b"RUS0")), "; it decodes to something other than an untrusted comment"),
    (b64(GOOD_FILE.replace(b"public key C62CB1D635D69B4\nRWS0aV1j", b"public key C62CB1D635D69B4\nRWS0aV1jHc")[:113]),
     "; its key line has 58 characters instead of 56"),
], ids=["short", "cut", "not-base64", "no-comment", "other-algorithm", "long-key-line"])
def test_a_malformed_update_key_stops_the_configuration(build, key, reason):
    result = configure(build, key)
    assert result.returncode != 0, result.stdout
    message = " ".join(result.stderr.split())
    assert "TALLOWMERE_UPDATE_PUBKEY must be the Base64 (152 characters) of a minisign public-key file" + reason \
        in message, message
