"""Update throughput: signed packages of bundle folders with random content,
timed through the updater's own verify, install and download (the C++ driver
tm_update_bench), next to `minisign -V` and `tar -xzf` on the same files, and
the resident memory a whole update adds to the process that runs it."""

import base64
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

BUNDLE_MARKER = ".tallowmere-bundle"
FILE_MB = 4  # random files of this size, plus a few small ones per folder


def make_bundle(folder, megabytes):
    """A bundle folder of about `megabytes` MB of incompressible content."""
    name = os.path.join(folder, "tallowmere-bundle")
    os.makedirs(os.path.join(name, "lib"), exist_ok=True)
    os.makedirs(os.path.join(name, "share", "web"), exist_ok=True)
    with open(os.path.join(name, BUNDLE_MARKER), "w") as f:
        f.write("# bench\nversion=9.0.0\n")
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


def timed(argv):
    """Wall-clock seconds of a reference program, which must succeed."""
    start = time.perf_counter()
    r = subprocess.run(argv, capture_output=True, text=True)
    took = time.perf_counter() - start
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(argv[:2])} failed: {(r.stderr or r.stdout).strip()}")
    return took


def speeds(package, seconds):
    size_mb = os.path.getsize(package) / (1024 * 1024)
    return [size_mb / s for s in seconds]


def spread(values, unit="", digits=0):
    med = statistics.median(values)
    fmt = f"{{:.{digits}f}}"
    return f"{fmt.format(med)}{unit} ({fmt.format(min(values))}–{fmt.format(max(values))})"


def mb_per_s(values):
    return spread(values, " MB/s")


def ratio(values):
    return spread(values, digits=2)


def verify_rows(driver, package, signature_b64, signature, pub_b64, pub, kind, label, rounds):
    """Ours and `minisign -V` take turns on the same package and signature."""
    ours, theirs = [], []
    for _ in range(rounds):
        ours.append(run_driver(driver, "verify", package, signature_b64, pub_b64, 1, kind)[0]["seconds"])
        theirs.append(timed(["minisign", "-V", "-q", "-m", package, "-x", signature, "-p", pub]))
    return [[f"verify, {kind} signature, {label}", mb_per_s(speeds(package, ours))],
            [f"minisign -V, {kind} signature, {label}", mb_per_s(speeds(package, theirs))],
            [f"verify speed ours / minisign -V, {kind} signature, {label}",
             ratio([t / o for o, t in zip(ours, theirs)])]]


def install_rows(driver, package, work, label, rounds):
    """Ours (extract + swap + old bundle discarded) and `tar -xzf` into a fresh
    folder take turns, both in the same file system."""
    ours, theirs = [], []
    install_dir = os.path.join(work, "install")
    for i in range(rounds):
        ours.append(run_driver(driver, "install", package, install_dir, 1)[0]["seconds"])
        target = os.path.join(work, f"tar-{i}")
        os.makedirs(target)
        theirs.append(timed(["tar", "-xzf", package, "-C", target]))
        shutil.rmtree(target)
    shutil.rmtree(install_dir, ignore_errors=True)
    return [[f"install (extract + swap), {label}", mb_per_s(speeds(package, ours))],
            [f"tar -xzf, {label}", mb_per_s(speeds(package, theirs))],
            [f"install time ours / tar -xzf, {label}", ratio([o / t for o, t in zip(ours, theirs)])]]


def run(world, driver, key_dir, source, sizes, rounds):
    root = os.path.join(world.run_dir, "bench-update")
    os.makedirs(root, exist_ok=True)
    key = os.path.join(key_dir, "update.key")
    pub = os.path.join(key_dir, "update.pub")
    pub_b64 = b64_file(pub, os.path.join(root, "update.pub.b64"))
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
            prehashed_sig = package + ".minisig"
            prehashed = b64_file(prehashed_sig, os.path.join(work, "prehashed.b64"))
            legacy_sig = package + ".legacy.minisig"
            subprocess.run(["minisign", "-S", "-l", "-s", key, "-m", package, "-x", legacy_sig],
                           check=True, capture_output=True)
            legacy = b64_file(legacy_sig, os.path.join(work, "legacy.b64"))
            label = f"{mb} MB bundle ({pkg_mb:.1f} MB package)"
            rows += verify_rows(driver, package, legacy, legacy_sig, pub_b64, pub, "legacy", label, rounds)
            rows += verify_rows(driver, package, prehashed, prehashed_sig, pub_b64, pub, "prehashed", label, rounds)
            rows += install_rows(driver, package, work, label, rounds)
            name = os.path.basename(package)
            shutil.copy(package, os.path.join(world.origin.feed_dir, name))
            url = f"https://tallowmere.test/downloads/{name}"
            try:
                downloads = os.path.join(work, "downloads")
                os.makedirs(downloads)
                rows.append([f"download via libcurl from the stand-in origin, {label}",
                             mb_per_s([r["bytes"] / (1024 * 1024) / r["seconds"]
                                       for r in run_driver(driver, "download", url, downloads, rounds)])])
                # One whole update in a fresh process: its peak resident set
                # above the one it had before the download started.
                flow = run_driver(driver, "flow", url, prehashed, pub_b64, os.path.join(work, "flow"))[0]
                rows.append([f"peak resident growth, download + verify (prehashed) + install, {label}",
                             f"{flow['growth_kib'] / 1024:.1f} MiB (one run, {flow['seconds']:.1f} s)"])
            finally:
                os.remove(os.path.join(world.origin.feed_dir, name))
            shutil.rmtree(work, ignore_errors=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return rows
