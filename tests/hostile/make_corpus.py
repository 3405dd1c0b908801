#!/usr/bin/python3
"""Writes the hostile update corpus: update packages and their minisign
signatures that a verify-then-install must refuse, or may install only in a
defused form, plus manifest.json naming each case and what must happen.

    make_corpus.py --out DIR --key-dir KEYS

KEYS holds the trusted test key pair (update.pub, update.key, made with
`minisign -G -W`). Everything is written below DIR at test time, which is
emptied first; nothing here is meant to be kept. The bombs stay small on disk
(a few MiB) because they repeat one gzip member many times.
"""

import argparse
import base64
import gzip
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import zlib

GIB = 1 << 30
TOP = "Tallowmere"
MARKER = ".tallowmere-bundle"

# minisign texts of the verifier (lib/minisign.h).
INVALID_ENCODING = "Invalid encoding in minisign data"
VERIFICATION_FAILED = "The signature verification failed"
DIFFERENT_KEY = "The signature was created with a different key than the one provided"

# The bundle every benign package carries: a program, a library, notes and
# the marker that lets the updater replace the bundle next time.
BENIGN_FILES = {
    "tallowmere": b"#!/bin/sh\necho new version\n",
    "lib/engine.so": bytes((i * 131 + 7) % 251 for i in range(20000)),
    "share/notes.txt": b"new notes\n",
    MARKER: b"version=9.9.9\n",  # the version the corpus's update offers
}


class Corpus:
    def __init__(self, out, key_dir):
        self.out = out
        self.key_dir = key_dir
        self.cases = []
        self.escape = os.path.join(out, "escape-target")
        os.makedirs(self.escape)

    # --- signing -------------------------------------------------------

    def sign(self, package_path, key_dir, legacy=False, comment="timestamp:1700000000\tfile:update.tar.gz"):
        sig_path = package_path + ".minisig"
        argv = ["minisign", "-S", "-s", os.path.join(key_dir, "update.key"), "-m", package_path,
                "-x", sig_path, "-t", comment]
        if legacy:
            argv.append("-l")
        subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(sig_path, "rb") as f:
            return f.read()

    def write(self, name, data):
        path = os.path.join(self.out, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def add(self, name, package_file, signature_text, expect, error, description, kind,
            files=None, must_not_exist=None):
        sig_file = name + ".minisig"
        self.write(sig_file, signature_text)
        case = {
            "name": name,
            "package": package_file,
            "signature": sig_file,
            "expect": expect,
            "kind": kind,
            "error": error,
            "description": description,
        }
        if files is not None:
            case["files"] = files
        if must_not_exist:
            case["must_not_exist"] = must_not_exist
        self.cases.append(case)

    def signed_archive(self, name, package_bytes, expect, error, description, files=None, must_not_exist=None):
        """A package correctly signed by the trusted key: the installer decides."""
        package_file = name + ".tar.gz"
        path = self.write(package_file, package_bytes)
        signature = self.sign(path, self.key_dir)
        os.remove(path + ".minisig")
        self.add(name, package_file, signature, expect, error, description, "IoFailure", files, must_not_exist)

    def manifest(self):
        with open(os.path.join(self.out, "manifest.json"), "w") as f:
            json.dump({"top": TOP, "marker": MARKER, "escape_target": self.escape, "cases": self.cases}, f, indent=1)


# --- tar building --------------------------------------------------------

def info(name, kind=tarfile.REGTYPE, size=0, mode=0o644, **extra):
    ti = tarfile.TarInfo(name)
    ti.type = kind
    ti.size = size
    ti.mode = mode
    ti.mtime = 1700000000
    ti.uname = ti.gname = "root"
    for key, value in extra.items():
        setattr(ti, key, value)
    return ti


def tar_bytes(entries, fmt=tarfile.PAX_FORMAT):
    """entries: (TarInfo, data or None)."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as tar:
        for ti, data in entries:
            if data is not None:
                ti.size = len(data)
                tar.addfile(ti, io.BytesIO(data))
            else:
                tar.addfile(ti)
    return buf.getvalue()


def benign_entries():
    entries = [(info(TOP + "/", tarfile.DIRTYPE, mode=0o755), None)]
    for directory in ("lib", "share"):
        entries.append((info(f"{TOP}/{directory}/", tarfile.DIRTYPE, mode=0o755), None))
    for rel, data in BENIGN_FILES.items():
        entries.append((info(f"{TOP}/{rel}", mode=0o755 if rel == "tallowmere" else 0o644), data))
    return entries


def header(ti, fmt=tarfile.USTAR_FORMAT):
    """The header block(s) of one entry, without data or end marker."""
    return ti.tobuf(fmt, "utf-8", "surrogateescape")


def gz(data):
    return gzip.compress(data, compresslevel=9, mtime=0)


def gzip_member_of(data):
    z = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    return z.compress(data) + z.flush()


def expected_files():
    return {rel: hashlib.sha256(data).hexdigest() for rel, data in BENIGN_FILES.items()}


# --- signature cases -----------------------------------------------------

def signature_lines(signature):
    return signature.decode().rstrip("\n").split("\n")


def join_lines(lines):
    return ("\n".join(lines) + "\n").encode()


def patched(signature, offset, replacement):
    """The signature with bytes of its decoded second line (algorithm at 0,
    key id at 2) replaced."""
    lines = signature_lines(signature)
    raw = bytearray(base64.b64decode(lines[1]))
    raw[offset:offset + len(replacement)] = replacement
    lines[1] = base64.b64encode(bytes(raw)).decode()
    return join_lines(lines)


def relabel(signature, algorithm):
    return patched(signature, 0, algorithm)


def with_key_id(signature, key_id):
    return patched(signature, 2, key_id)


def add_signature_cases(c, other_keys):
    benign = gz(tar_bytes(benign_entries()))
    c.write("benign.tar.gz", benign)
    benign_path = os.path.join(c.out, "benign.tar.gz")
    good = c.sign(benign_path, c.key_dir)
    good_legacy = c.sign(benign_path, c.key_dir, legacy=True)
    by_other = c.sign(benign_path, other_keys)
    os.remove(benign_path + ".minisig")

    with open(os.path.join(c.key_dir, "update.pub")) as f:
        trusted_id = base64.b64decode(f.read().split("\n")[1])[2:10]

    def refused(name, signature, error, description):
        c.add(name, "benign.tar.gz", signature, "signature_refused", error, description, "SignatureRejected")

    # The control: the same package and signature, untouched, installs.
    c.add("benign", "benign.tar.gz", good, "installs", "", "the untouched signed package installs", "",
          files=expected_files())
    c.add("benign_legacy_signature", "benign.tar.gz", good_legacy, "installs", "",
          "a legacy (Ed) signature of the trusted key installs", "", files=expected_files())

    refused("borrowed_key_id", with_key_id(by_other, trusted_id), VERIFICATION_FAILED,
            "signed by another key, the trusted key's id written over its own")
    refused("key_id_mismatch", by_other, DIFFERENT_KEY, "signed by another key under that key's own id")
    refused("algorithm_ED_relabelled_Ed", relabel(good, b"Ed"), VERIFICATION_FAILED,
            "a pre-hashed signature relabelled as legacy")
    refused("algorithm_Ed_relabelled_ED", relabel(good_legacy, b"ED"), VERIFICATION_FAILED,
            "a legacy signature relabelled as pre-hashed")

    lines = signature_lines(good)
    refused("tampered_trusted_comment",
            join_lines(lines[:2] + [lines[2].replace("timestamp:1700000000", "timestamp:1800000000")] + lines[3:]),
            VERIFICATION_FAILED, "the trusted comment changed after signing")
    refused("truncated_signature_line", join_lines(lines[:1] + [lines[1][:40]]), INVALID_ENCODING,
            "the file cut in the middle of the signature line")
    refused("missing_global_signature", join_lines(lines[:3]), INVALID_ENCODING,
            "the last line (global signature) missing")
    refused("missing_trusted_comment", join_lines(lines[:2] + lines[3:]), INVALID_ENCODING,
            "the trusted comment line missing")
    refused("misspelled_untrusted_comment", join_lines([lines[0].replace("untrusted comment:", "untrusted coment:")]
                                                       + lines[1:]), INVALID_ENCODING,
            "\"untrusted comment:\" misspelled")
    refused("misspelled_trusted_comment", join_lines(lines[:2] + [lines[2].replace("trusted comment:", "trusted coment:")]
                                                     + lines[3:]), INVALID_ENCODING,
            "\"trusted comment:\" misspelled")
    refused("empty_signature_file", b"", INVALID_ENCODING, "an empty signature file")

    other_package = gz(tar_bytes(benign_entries() + [(info(f"{TOP}/extra.txt"), b"another build\n")]))
    other_path = c.write("other-package.tar.gz", other_package)
    other_signature = c.sign(other_path, c.key_dir)
    os.remove(other_path + ".minisig")
    refused("signature_of_another_package", other_signature, VERIFICATION_FAILED,
            "a valid signature by the trusted key, of a different package")


# --- archive cases -------------------------------------------------------

def add_archive_cases(c):
    base = benign_entries()
    escape = c.escape
    victim = os.path.join(escape, "victim")
    with open(victim, "wb") as f:
        f.write(b"outside file\n")
    unpack = "failed to unpack"

    def refused(name, extra_entries, error, description, fmt=tarfile.PAX_FORMAT, must_not_exist=None):
        c.signed_archive(name, gz(tar_bytes(base + extra_entries, fmt)), "install_refused", error, description,
                         must_not_exist=must_not_exist)

    refused("dotdot_entry", [(info(f"{TOP}/../escaped-dotdot"), b"x")], unpack, "an entry path with a `..` component")
    refused("dotdot_as_top", [(info("../escaped-top"), b"x")], unpack, "an entry whose first component is `..`")
    absolute = os.path.join(escape, "escaped-absolute")
    refused("absolute_path", [(info(absolute), b"x")], unpack, "an entry with an absolute path",
            must_not_exist=[absolute])
    long_dir = "d" * 120
    refused("pax_long_name_dotdot", [(info(f"{TOP}/{long_dir}/../../escaped-pax"), b"x")], unpack,
            "a PAX long name (path record) carrying `..`", tarfile.PAX_FORMAT)
    refused("gnu_long_name_dotdot", [(info(f"{TOP}/{long_dir}/../../escaped-gnu"), b"x")], unpack,
            "a GNU long name (././@LongLink) carrying `..`", tarfile.GNU_FORMAT)
    # Relative link targets point at the folder the bundle sits in (the
    # extraction directory is made beside the bundle), absolute ones at the
    # escape target folder.
    refused("symlink_out_then_write",
            [(info(f"{TOP}/evil", tarfile.SYMTYPE, linkname="..", mode=0o777), None),
             (info(f"{TOP}/evil/escaped-through-link"), b"x")],
            unpack, "a symbolic link to the parent folder, then a file written through it")
    refused("symlink_absolute_then_write",
            [(info(f"{TOP}/evil", tarfile.SYMTYPE, linkname=escape, mode=0o777), None),
             (info(f"{TOP}/evil/escaped-through-absolute-link"), b"x")],
            unpack, "a symbolic link to an absolute folder outside, then a file written through it",
            must_not_exist=[os.path.join(escape, "escaped-through-absolute-link")])
    refused("hardlink_absolute", [(info(f"{TOP}/hard", tarfile.LNKTYPE, linkname=victim), None)], unpack,
            "a hard link to an absolute path outside the tree")
    refused("hardlink_dotdot", [(info(f"{TOP}/hard", tarfile.LNKTYPE, linkname=f"{TOP}/../../victim"), None)],
            unpack, "a hard link whose target leaves the tree with `..`")
    refused("hardlink_through_symlink",
            [(info(f"{TOP}/evil", tarfile.SYMTYPE, linkname=escape, mode=0o777), None),
             (info(f"{TOP}/hard", tarfile.LNKTYPE, linkname=f"{TOP}/evil/victim"), None)],
            unpack, "a hard link to a file reached through a symbolic link leading out")
    refused("dir_replaced_by_symlink",
            [(info(f"{TOP}/sub/", tarfile.DIRTYPE, mode=0o755), None),
             (info(f"{TOP}/sub", tarfile.SYMTYPE, linkname="..", mode=0o777), None),
             (info(f"{TOP}/sub/escaped-below-link"), b"x")],
            unpack, "a directory, the same path again as a symbolic link leading out, then a file below it")

    # Special files: refused, or at least never created.
    for name, kind, major, minor in (("char_device", tarfile.CHRTYPE, 1, 3), ("block_device", tarfile.BLKTYPE, 7, 0),
                                     ("fifo", tarfile.FIFOTYPE, 0, 0)):
        c.signed_archive(name, gz(tar_bytes(base + [(info(f"{TOP}/{name}", kind, devmajor=major, devminor=minor),
                                                     None)])),
                         "refused_or_skipped", unpack, f"a {name.replace('_', ' ')} entry", files=expected_files())

    # setuid and setgid bits: the package may install, the bits never survive.
    special_modes = [(info(f"{TOP}/", tarfile.DIRTYPE, mode=0o6755), None)] + base[1:] + [
        (info(f"{TOP}/suid", mode=0o4755), b"setuid\n"),
        (info(f"{TOP}/sgid", mode=0o2755), b"setgid\n"),
        (info(f"{TOP}/both", mode=0o6777), b"both\n"),
        (info(f"{TOP}/sgid-dir/", tarfile.DIRTYPE, mode=0o2775), None),
        (info(f"{TOP}/sgid-dir/inner", mode=0o4644), b"inner\n"),
    ]
    files = expected_files()
    for rel, data in (("suid", b"setuid\n"), ("sgid", b"setgid\n"), ("both", b"both\n"), ("sgid-dir/inner", b"inner\n")):
        files[rel] = hashlib.sha256(data).hexdigest()
    c.signed_archive("setuid_setgid", gz(tar_bytes(special_modes)), "installs_without_special_bits", "",
                     "setuid and setgid files and directories, and a setuid/setgid top directory", files=files)

    # Damage.
    whole_tar = tar_bytes(base + [(info(f"{TOP}/large.bin"), bytes((i * 7919) % 256 for i in range(40000)))])
    # The last file's 40000 bytes are followed by at most 11 KiB of padding
    # and end marker: cutting 30000 bytes lands inside its data.
    c.signed_archive("truncated_tar", gz(whole_tar[:len(whole_tar) - 30000]), "install_refused", "Truncated",
                     "a complete gzip stream holding a tar archive cut inside a file's data")
    good = gz(whole_tar)
    c.signed_archive("truncated_gzip", good[: len(good) * 2 // 3], "install_refused", "damaged gzip data",
                     "the gzip stream cut short")
    crc = bytearray(good)
    crc[-6] ^= 0x01  # a byte of the CRC-32 in the trailer
    c.signed_archive("gzip_crc_flipped", bytes(crc), "install_refused", "damaged gzip data",
                     "one bit of the gzip trailer's CRC flipped")
    deflate = bytearray(good)
    deflate[len(deflate) // 2] ^= 0x40  # inside the deflate data
    c.signed_archive("gzip_deflate_damaged", bytes(deflate), "install_refused", "damaged gzip data",
                     "one bit flipped in the middle of the deflate data")


def add_bomb_cases(c):
    zeros_member = gzip_member_of(bytes(64 << 20))  # 64 MiB of zeros, about 64 KiB compressed
    members = 65  # 4160 MiB decoded: beyond 4 GiB

    # A tar archive that ends properly, then more than 4 GiB of zeros.
    trailing = gz(tar_bytes(benign_entries())) + zeros_member * members
    c.signed_archive("gzip_bomb_after_end", trailing, "install_refused", "package too large",
                     "a complete package followed by gzip members decoding to more than 4 GiB of zeros")

    # One entry whose header declares (and whose data really is) more than 4 GiB.
    top = header(info(f"{TOP}/", tarfile.DIRTYPE, mode=0o755))
    declared = gzip_member_of(top + header(info(f"{TOP}/huge", size=4 * GIB + 1))) + zeros_member * members
    c.signed_archive("entry_declares_over_4gib", declared, "install_refused",
                     "package too large: more than 4 GiB of file data",
                     "an entry of 4 GiB + 1 bytes, its data gzip members of zeros")

    # A PAX size record of 9 GiB (beyond what the ustar size field holds).
    pax = top + header(info(f"{TOP}/pax-huge", size=9 * GIB), tarfile.PAX_FORMAT)
    c.signed_archive("pax_size_over_4gib", gzip_member_of(pax) + zeros_member * 2, "install_refused",
                     "package too large: more than 4 GiB of file data", "a PAX size record of 9 GiB")

    # More than 1,000,000 entries: one 512-byte ustar header (an empty file)
    # repeated; 2048 of them make one 1 MiB gzip member, repeated in turn.
    entry = header(info(f"{TOP}/e"))
    assert len(entry) == 512
    block = gzip_member_of(entry * 2048)
    count_members = 1_000_001 // 2048 + 1
    bomb = gzip_member_of(top) + block * count_members + gzip_member_of(b"\x00" * 1024)
    c.signed_archive("entry_count_bomb", bomb, "install_refused", "package has more than 1000000 entries",
                     f"{count_members * 2048 + 1} entries, each an empty file")


def add_version_cases(c):
    """Packages signed by the trusted key whose bundle does not record the
    version the feed offers (9.9.9): an old release offered as a new one."""
    def with_marker(text):
        entries = [(ti, data) for ti, data in benign_entries() if ti.name != f"{TOP}/{MARKER}"]
        if text is not None:
            entries.append((info(f"{TOP}/{MARKER}"), text))
        return gz(tar_bytes(entries))

    c.signed_archive("old_release_as_new_version", with_marker(b"version=0.1.0\n"), "install_refused",
                     "the new bundle is version 0.1.0, not the offered 9.9.9",
                     "a genuine older release offered under a new version number")
    c.signed_archive("marker_without_version", with_marker(b"This folder is a relocatable bundle.\n"),
                     "install_refused", "the new bundle records no version",
                     "a marker of an older build, which records no version")
    c.signed_archive("marker_recording_two_versions", with_marker(b"version=0.1.0\nversion=9.9.9\n"),
                     "install_refused", "the new bundle records no version",
                     "a marker that names the offered version beside another")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--key-dir", required=True)
    args = parser.parse_args()
    if shutil.which("minisign") is None:
        sys.exit("the minisign tool is needed to sign the corpus")
    for key_file in ("update.pub", "update.key"):
        if not os.path.isfile(os.path.join(args.key_dir, key_file)):
            sys.exit(f"{key_file} missing in {args.key_dir}")

    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    c = Corpus(out, os.path.abspath(args.key_dir))

    # A second, untrusted key pair, made afresh for every corpus.
    other_keys = os.path.join(out, "other-key")
    os.makedirs(other_keys)
    subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(other_keys, "update.pub"),
                    "-s", os.path.join(other_keys, "update.key")],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    add_signature_cases(c, other_keys)
    add_archive_cases(c)
    add_bomb_cases(c)
    add_version_cases(c)
    c.manifest()
    print(f"{len(c.cases)} cases written to {out}")


if __name__ == "__main__":
    main()
