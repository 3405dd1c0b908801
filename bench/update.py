"""Update throughput: signed packages of bundle folders with random content,
timed through the updater's own verify, install and download (the C++ driver
tm_update_bench)."""

import base64
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys

BUNDLE_MARKER = ".tallowmere-bundle"
FILE_MB = 4  # random files of this size, plus a few small ones per folder


def make_bundle(folder, megabytes):
    """A bundle folder of about `megabytes` MB of incompressible content."""
    name = os.path.join(folder, "tallowmere-bundle")
    os.makedirs(os.path.join(name, "lib"), exist_ok=True)
    os.makedirs(os.path.join(name, "share", "web"), exist_ok=True)
    with open(os.path.join(name, BUNDLE_MARKER), "w") as f:
        f.write("bench\n")
    left = megabytes * 1024 * 1024
    i = 0
    while left > 0:
        size = min(left, FILE_MB * 1024 * 1024)
        sub = "lib" if i % 2 == 0 else os.path.join("share", "web")
        with open(os.path.join(name, sub, f"part-{i:03d}.bin"), "wb") as f:
            f.write(os.urandom(size))
        left -= size
        i += 1
    for j in range(50):
        with open(os.path.join(name, "share", "web", f"small-{j:02d}.txt"), "wb") as f:
            f.write(os.urandom(2048))
    return name


def b64_file(src, dst):
    with open(src, "rb") as f:
        data = base64.b64encode(f.read())
    with open(dst, "wb") as f:
        f.write(data)
    return dst


def run_driver(driver, *args):
    r = subprocess.run([driver, *map(str, args)], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"tm_update_bench {args[0]} failed: {r.stderr.strip()}")
    return [json.loads(line) for line in r.stdout.splitlines() if line.strip()]


def mb_per_s(rounds):
    speeds = [r["bytes"] / (1024 * 1024) / r["seconds"] for r in rounds]
    med = statistics.median(speeds)
    return f"{med:.0f} MB/s ({min(speeds):.0f}–{max(speeds):.0f})"


def run(world, driver, key_dir, source, sizes, rounds):
    root = os.path.join(world.run_dir, "bench-update")
    os.makedirs(root, exist_ok=True)
    key = os.path.join(key_dir, "update.key")
    pub_b64 = b64_file(os.path.join(key_dir, "update.pub"), os.path.join(root, "update.pub.b64"))
    rows = []
    try:
        for mb in sizes:
            print(f"bench: update package of {mb} MB", file=sys.stderr)
            work = os.path.join(root, f"{mb}mb")
            bundle = make_bundle(os.path.join(work, "src"), mb)
            out = os.path.join(work, "release")
            # The release tool signs prehashed (minisign's default).
            subprocess.run([sys.executable, os.path.join(source, "scripts", "make-release"), "--bundle", bundle,
                            "--version", "9.0.0", "--notes", "bench", "--secret-key", key,
                            "--base-url", "https://tallowmere.test/downloads/", "--out", out],
                           check=True, capture_output=True)
            package = glob.glob(os.path.join(out, "*.tar.gz"))[0]
            shutil.rmtree(os.path.join(work, "src"))
            pkg_mb = os.path.getsize(package) / (1024 * 1024)
            prehashed = b64_file(package + ".minisig", os.path.join(work, "prehashed.b64"))
            legacy_sig = package + ".legacy.minisig"
            subprocess.run(["minisign", "-S", "-l", "-s", key, "-m", package, "-x", legacy_sig],
                           check=True, capture_output=True)
            legacy = b64_file(legacy_sig, os.path.join(work, "legacy.b64"))
            label = f"{mb} MB bundle ({pkg_mb:.1f} MB package)"
            rows.append([f"verify, legacy signature, {label}",
                         mb_per_s(run_driver(driver, "verify", package, legacy, pub_b64, rounds, "legacy"))])
            rows.append([f"verify, prehashed signature, {label}",
                         mb_per_s(run_driver(driver, "verify", package, prehashed, pub_b64, rounds, "prehashed"))])
            rows.append([f"install (extract + swap), {label}",
                         mb_per_s(run_driver(driver, "install", package, os.path.join(work, "install"), rounds))])
            name = os.path.basename(package)
            shutil.copy(package, os.path.join(world.origin.feed_dir, name))
            try:
                rows.append([f"download via libcurl from the stand-in origin, {label}",
                             mb_per_s(run_driver(driver, "download", f"https://tallowmere.test/downloads/{name}",
                                                 rounds))])
            finally:
                os.remove(os.path.join(world.origin.feed_dir, name))
            shutil.rmtree(work, ignore_errors=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return rows
