#!/usr/bin/python3
"""The benchmark driver; runs inside tests/e2e/isolate (see bench/run).

Starts the test world of the end-to-end harness (stand-in origin, Xvfb with
openbox, private session bus), then runs the app and its peers in turns and
prints one table of figures. Nothing here judges a time: it only reports.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The end-to-end harness of this source tree: its origin, desktop and process helpers.
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import measure  # noqa: E402
import programs  # noqa: E402
import update  # noqa: E402
from world import BenchWorld  # noqa: E402


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--app", required=True)
    ap.add_argument("--driver", required=True)
    ap.add_argument("--key-dir", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--runs", type=int, default=5, help="measured runs per program (after one warm-up)")
    ap.add_argument("--settle", type=float, default=2.0, help="seconds after load before memory is read")
    ap.add_argument("--idle", type=float, default=10.0, help="seconds of idle measured after load")
    ap.add_argument("--sizes", default="20,100", help="bundle sizes in MB for the update figures")
    ap.add_argument("--update-rounds", type=int, default=3)
    ap.add_argument("--skip-peers", action="store_true")
    ap.add_argument("--skip-update", action="store_true")
    return ap.parse_args()


def one_run(world, prog, run_root, full=True):
    """Starts prog, measures it, stops it. Returns a dict of figures."""
    home = programs.prepare_home(prog, run_root, world.ca)
    env = world.env(home)
    mark = world.origin.mark()
    proc, exec_time = programs.launch(prog, env, home, world.run_dir)
    figures = {}
    try:
        mapped = world.maps.wait_for(lambda e: measure.in_tree(e["pid"], proc.pid), timeout=45,
                                     alive=proc.alive)
        figures["map"] = (mapped["time"] - exec_time) * 1000
        world.origin.wait_for_report(
            lambda d: d.get("kind") == "load" and d.get("isTop") and d.get("href") == programs.URL,
            timeout=45, after=mark, what=f"{prog} to load the landing page")
        timing = world.origin.ask("eval", code=measure.TIMING_SCRIPT, timeout=45)["data"]
        if timing.get("error"):
            raise RuntimeError(f"{prog}: the page could not read its timing: {timing['error']}")
        t = timing["value"]
        figures["commit"] = t["responseStart"] - exec_time * 1000
        figures["finish"] = t["loadEventEnd"] - exec_time * 1000
        first = [r for r in world.origin.requests(mark) if r["path"] == "/desktop"]
        if first:
            figures["request"] = (first[0]["time"] - exec_time) * 1000
        if not full:
            return figures
        time.sleep(settle_seconds)  # a measurement window, not a wait for an event
        pids = measure.tree(proc.pid)
        figures["procs"] = len(pids)
        figures["pss"] = measure.pss_kib(pids) / 1024
        before = measure.activity(proc.pid)
        time.sleep(idle_seconds)  # the idle window being measured
        after = measure.activity(proc.pid)
        cpu_ms, wakeups = measure.activity_delta(before, after)
        figures["idle_cpu"] = cpu_ms
        figures["wakeups"] = wakeups / idle_seconds
        return figures
    except Exception:
        print(f"bench: {prog} failed; its output:\n{proc.log_tail(3000)}", file=sys.stderr)
        raise
    finally:
        proc.stop()
        shutil.rmtree(home.root, ignore_errors=True)


settle_seconds = 2.0
idle_seconds = 10.0

ROWS = [
    ("map", "start-up to window mapped (ms)"),
    ("request", "start-up to landing request at origin (ms)"),
    ("commit", "start-up to load committed (ms)"),
    ("finish", "start-up to load finished (ms)"),
    ("pss", "memory, PSS of process tree (MB)"),
    ("procs", "processes in tree"),
    ("idle_cpu", "idle CPU, utime+stime per {idle:g} s (ms)"),
    ("wakeups", "idle wakeups (voluntary switches/s)"),
]


def fmt(v):
    if v is None:
        return "-"
    return f"{v:.0f}" if abs(v) >= 100 else f"{v:.1f}"


def summary(values):
    vals = [v for v in values if v is not None]
    if not vals:
        return "-"
    return f"{fmt(statistics.median(vals))} ({fmt(min(vals))}–{fmt(max(vals))})"


def pairwise_ratio(ours, peer):
    ratios = [a / b for a, b in zip(ours, peer) if a is not None and b]
    return f"{statistics.median(ratios):.2f}" if ratios else "-"


def print_table(results, progs):
    peers = progs[1:]
    header = ["figure", "ours median (min–max)"]
    header += [f"{p} median (min–max)" for p in peers]
    header += [f"ours/{p}" for p in peers]
    rows = []
    for key, label in ROWS:
        ours = [r.get(key) for r in results["ours"]]
        row = [label.format(idle=idle_seconds), summary(ours)]
        for p in peers:
            row.append(summary([r.get(key) for r in results[p]]))
        for p in peers:
            row.append(pairwise_ratio(ours, [r.get(key) for r in results[p]]))
        rows.append(row)
    print_markdown(header, rows)


def print_markdown(header, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"  # noqa: E731
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def main():
    global settle_seconds, idle_seconds
    args = parse_args()
    settle_seconds, idle_seconds = args.settle, args.idle
    progs = ["ours"] if args.skip_peers else ["ours", "surf", "chromium"]
    programs.APP = args.app
    world = BenchWorld(os.environ["TM_E2E_RUN"])
    started = time.monotonic()
    try:
        world.start()
        run_root = os.path.join(world.run_dir, "bench")
        os.makedirs(run_root, exist_ok=True)
        versions = programs.versions(progs)
        print("bench: " + "; ".join(f"{p}: {v}" for p, v in versions.items()), file=sys.stderr)
        # Warm-up: one start of each program, figures discarded (caches, fonts).
        for prog in progs:
            print(f"bench: warm-up {prog}", file=sys.stderr)
            one_run(world, prog, run_root, full=False)
        results = {p: [] for p in progs}
        for i in range(args.runs):
            # Programs alternate and the order rotates every round, so drifts
            # of the machine hit them alike. Ratios pair run i with run i.
            order = progs[i % len(progs):] + progs[:i % len(progs)]
            for prog in order:
                print(f"bench: run {i + 1}/{args.runs} {prog}", file=sys.stderr)
                results[prog].append(one_run(world, prog, run_root))
        update_rows = []
        if not args.skip_update:
            sizes = [int(s) for s in args.sizes.split(",") if s]
            update_rows = update.run(world, args.driver, args.key_dir, args.source, sizes, args.update_rounds)
    finally:
        world.stop()
    print()
    print(f"Start-up, memory and idle: {args.runs} runs per program after one warm-up, "
          f"programs alternating; ratio = median of per-run ratios ours/peer.")
    print()
    print_table(results, progs)
    if update_rows:
        print()
        print(f"Update throughput (ours only), {args.update_rounds} rounds each:")
        print()
        print_markdown(["figure", "median (min–max)"], update_rows)
    print()
    print(f"bench: finished in {time.monotonic() - started:.0f} s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
