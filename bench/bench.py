#!/usr/bin/python3
"""The benchmark driver; runs inside tests/e2e/isolate (see bench/run).

Starts the test world of the end-to-end harness (stand-in origin, Xvfb with
openbox, private session bus), then runs the app and its peers in turns and
prints tables of figures. Nothing here judges a time: it only reports.
"""

import argparse
import collections
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The end-to-end harness of this source tree: its origin, desktop and process helpers.
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import cpus as cpu_pinning  # noqa: E402
import measure  # noqa: E402
import phases  # noqa: E402
import programs  # noqa: E402
import targets  # noqa: E402
import update  # noqa: E402
from world import BenchWorld  # noqa: E402

ALL_PROGRAMS = ["ours", "floor", "surf", "chromium", "epiphany"]


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--app", required=True)
    ap.add_argument("--floor", required=True, help="the engine's floor program (bench/floor.c)")
    ap.add_argument("--driver", required=True)
    ap.add_argument("--key-dir", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--runs", type=int, default=5, help="measured runs per program (after one warm-up)")
    ap.add_argument("--settle", type=float, default=2.0, help="seconds after load before memory is read")
    ap.add_argument("--idle", type=float, default=60.0,
                    help="seconds of idle after the memory reading at load; memory is read again at its end")
    ap.add_argument("--idle-skip", type=float, default=20.0,
                    help="seconds at the start of the idle time left out of the CPU and wakeup figures")
    ap.add_argument("--top-threads", type=int, default=10, help="threads per program in the thread table")
    ap.add_argument("--programs", default=",".join(ALL_PROGRAMS),
                    help="programs to run, comma-separated (ours first for the ratios)")
    ap.add_argument("--sizes", default="20,100,256", help="bundle sizes in MB for the update figures")
    ap.add_argument("--update-rounds", type=int, default=3)
    ap.add_argument("--clicks", type=int, default=20, help="clicks on app links per run (0: none)")
    ap.add_argument("--navigations", default="50,100,200,300",
                    help="the working day: readings after these many self-driven navigations (empty: none)")
    ap.add_argument("--day-runs", type=int, default=None,
                    help="runs per program that take the working day's navigations (default: every run)")
    ap.add_argument("--hidden", type=float, default=60.0,
                    help="seconds with the app's window hidden after a close request (0: not measured)")
    ap.add_argument("--hidden-skip", type=float, default=20.0,
                    help="seconds at the start of the hidden time left out of its CPU and wakeup figures")
    ap.add_argument("--cpus", type=int, default=0,
                    help="pin the whole test world (every program and its children) to this many processors")
    ap.add_argument("--keep-logs", default=None,
                    help="a folder to copy every program's output into, one file per start")
    ap.add_argument("--skip-peers", action="store_true")
    ap.add_argument("--skip-update", action="store_true")
    args = ap.parse_args()
    if not 0 <= args.idle_skip < args.idle:
        ap.error("--idle-skip must be at least 0 and less than --idle")
    if args.hidden and not 0 <= args.hidden_skip < args.hidden:
        ap.error("--hidden-skip must be at least 0 and less than --hidden")
    try:
        args.stops = sorted({int(x) for x in args.navigations.split(",") if x.strip()})
    except ValueError:
        ap.error("--navigations takes numbers separated by commas")
    if any(n < 1 for n in args.stops):
        ap.error("--navigations takes positive numbers")
    if args.cpus < 0 or args.cpus > len(os.sched_getaffinity(0)):
        ap.error(f"--cpus must be between 1 and the {len(os.sched_getaffinity(0))} processors this process may use")
    return args


settle_seconds = 2.0
idle_seconds = 60.0
idle_skip_seconds = 20.0


keep_logs = None  # --keep-logs
pinned = None  # the processors the world is pinned to (--cpus), or None
day = {"clicks": 0, "stops": [], "hidden": 0.0, "hidden_skip": 0.0}


def one_run(world, prog, run_root, full=True, with_day=True):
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
        if programs.resized_after_map(prog):
            # Before the load counts: the page lays out at the common size.
            world.windows.resize(mapped["wid"], *programs.WINDOW)
        world.origin.wait_for_report(
            lambda d: d.get("kind") == "load" and d.get("isTop") and d.get("href") == programs.URL,
            timeout=45, after=mark, what=f"{prog} to load the landing page")
        t = page_value(world, prog, measure.TIMING_SCRIPT, "its timing")
        figures["commit"] = t["responseStart"] - exec_time * 1000
        figures["finish"] = t["loadEventEnd"] - exec_time * 1000
        first = [r for r in world.origin.requests(mark) if r["path"] == "/desktop"]
        if first:
            figures["request"] = (first[0]["time"] - exec_time) * 1000
        if not full:
            return figures
        size = world.windows.size(mapped["wid"])
        figures["window"] = f"{size[0]}x{size[1]}" if size else None
        vp = page_value(world, prog, measure.VIEWPORT_SCRIPT, "its viewport")
        figures["viewport"] = f"{vp['width']}x{vp['height']}" + ("" if vp["ratio"] == 1 else f" @{vp['ratio']:g}")

        time.sleep(settle_seconds)  # a measurement window, not a wait for an event
        idle_start = time.monotonic()
        figures["mem_load"] = measure.memory(proc.pid)
        outside = measure.threads_outside(proc.pid, pinned) if pinned else []
        if outside:
            raise RuntimeError(f"{prog}: threads of its tree may run outside the pinned processors {pinned}: "
                               f"{outside}")
        time.sleep(max(0.0, idle_start + idle_skip_seconds - time.monotonic()))  # the part left out
        before = measure.activity(proc.pid)
        window_start = time.monotonic()
        time.sleep(max(0.0, idle_start + idle_seconds - window_start))  # the idle window being measured
        after = measure.activity(proc.pid)
        figures["act"] = measure.activity_delta(before, after, time.monotonic() - window_start)
        figures["mem_idle"] = measure.memory(proc.pid)
        if day["hidden"] and prog == "ours":
            # Right after the visible idle time, so that both follow the same
            # history; the tray brings the window back for what follows.
            figures["hidden"] = phases.hidden(world, proc, mapped["wid"], day["hidden"], day["hidden_skip"])
            phases.show_from_tray(world, proc.pid, mapped["wid"])
        if day["clicks"]:
            figures["clicks"] = phases.clicks(world, prog, day["clicks"])
        if day["stops"] and with_day:
            figures["day"] = phases.working_day(world, prog, proc.pid, day["stops"], settle_seconds)
        return figures
    except Exception:
        print(f"bench: {prog} failed; its output:\n{proc.log_tail(3000)}", file=sys.stderr)
        raise
    finally:
        proc.stop()
        if keep_logs:
            os.makedirs(keep_logs, exist_ok=True)
            log = os.path.join(world.run_dir, f"{prog}.log")
            shutil.copy(log, os.path.join(keep_logs, f"{os.path.basename(home.root)}.log"))
            open(log, "w").close()  # the next start's output alone in its copy
        shutil.rmtree(home.root, ignore_errors=True)


def page_value(world, prog, code, what):
    answer = world.origin.ask("eval", code=code, timeout=45)["data"]
    if answer.get("error"):
        raise RuntimeError(f"{prog}: the page could not read {what}: {answer['error']}")
    return answer["value"]


# ---- the tables ---------------------------------------------------------------

def main_rows():
    window = idle_seconds - idle_skip_seconds
    return [
        ("map", "start-up to window mapped (ms)"),
        ("request", "start-up to landing request at origin (ms)"),
        ("commit", "start-up to load committed (ms)"),
        ("finish", "start-up to load finished (ms)"),
        ("window", "window size, client area (px)"),
        ("viewport", "page viewport (CSS px)"),
        ("pages_load", "memory after load, distinct physical pages of tree (MiB)"),
        ("pages_idle", f"memory after {idle_seconds:g} s idle, distinct physical pages of tree (MiB)"),
        ("pss_load", "memory after load, PSS of tree (MiB)"),
        ("pss_idle", f"memory after {idle_seconds:g} s idle, PSS of tree (MiB)"),
        ("swap_load", "swapped out after load, distinct pages (MiB)"),
        ("swap_idle", f"swapped out after {idle_seconds:g} s idle, distinct pages (MiB)"),
        ("procs", "processes in tree"),
        ("idle_cpu", f"idle CPU, utime+stime per {window:g} s (ms)"),
        ("wakeups", "idle wakeups (voluntary switches/s)"),
    ]


def flat(r):
    """The single figures of one run, for the main table."""
    out = {k: r.get(k) for k in ("map", "request", "commit", "finish", "window", "viewport")}
    for when in ("load", "idle"):
        mem = r.get(f"mem_{when}")
        if mem:
            out[f"pages_{when}"] = mem["pages_mib"]
            out[f"pss_{when}"] = mem["pss_mib"]
            out[f"swap_{when}"] = mem["swap_mib"]
    if r.get("mem_load"):
        out["procs"] = r["mem_load"]["procs"]
    if r.get("act"):
        out["idle_cpu"] = r["act"]["cpu_ms"]
        out["wakeups"] = r["act"]["wakeups"]
    return out


def fmt(v):
    if v is None:
        return "-"
    return f"{v:.0f}" if abs(v) >= 100 else f"{v:.1f}"


def summary(values):
    vals = [v for v in values if v is not None]
    if not vals:
        return "-"
    if isinstance(vals[0], str):
        # A size: the most common one, and how many runs differ from it.
        common, n = collections.Counter(vals).most_common(1)[0]
        others = sorted(set(vals) - {common})
        return common if not others else f"{common} ({n} of {len(vals)}; also {', '.join(others)})"
    return f"{fmt(statistics.median(vals))} ({fmt(min(vals))}–{fmt(max(vals))})"


def pairwise_ratio(ours, peer):
    ratios = [a / b for a, b in zip(ours, peer)
              if isinstance(a, (int, float)) and isinstance(b, (int, float)) and b]
    return f"{statistics.median(ratios):.2f}" if ratios else "-"


def print_main_table(results, progs):
    ours_first = progs[0] == "ours"
    peers = progs[1:] if ours_first else []
    header = ["figure"] + [f"{p} median (min–max)" for p in progs] + [f"ours/{p}" for p in peers]
    flats = {p: [flat(r) for r in results[p]] for p in progs}
    rows = []
    for key, label in main_rows():
        cols = {p: [f.get(key) for f in flats[p]] for p in progs}
        if key.startswith("swap") and not any(v for vals in cols.values() for v in vals):
            continue  # no swap in use: the rows say nothing
        row = [label] + [summary(cols[p]) for p in progs]
        row += [pairwise_ratio(cols["ours"], cols[p]) for p in peers]
        rows.append(row)
    print_markdown(header, rows)


def median_of(runs, get):
    """Median over runs of get(run); a run without the value counts 0 (a
    process class or thread that was not there)."""
    return statistics.median([get(r) or 0 for r in runs]) if runs else 0


def class_order(runs):
    """The classes seen in any run: the UI process first, then by memory."""
    seen = collections.Counter()
    for r in runs:
        for cls, e in r["mem_load"]["per_class"].items():
            seen[cls] += e["only_mib"]
        for cls in r["act"]["per_class"]:
            seen[cls] += 0
    return sorted(seen, key=lambda c: (c != "ui", -seen[c], c))


def print_class_table(results, progs):
    header = ["program", "process class", "processes", "only this class, load (MiB)",
              f"only this class, {idle_seconds:g} s idle (MiB)", "PSS, load (MiB)",
              f"PSS, {idle_seconds:g} s idle (MiB)", f"idle CPU per {idle_seconds - idle_skip_seconds:g} s (ms)",
              "wakeups/s"]
    rows = []
    for p in progs:
        runs = results[p]
        for cls in class_order(runs):
            def mem(when, field, cls=cls):
                return lambda r: r[f"mem_{when}"]["per_class"].get(cls, {}).get(field)

            def act(field, cls=cls):
                return lambda r: r["act"]["per_class"].get(cls, {}).get(field)
            rows.append([p, cls, fmt(median_of(runs, mem("load", "procs"))),
                         fmt(median_of(runs, mem("load", "only_mib"))), fmt(median_of(runs, mem("idle", "only_mib"))),
                         fmt(median_of(runs, mem("load", "pss_mib"))), fmt(median_of(runs, mem("idle", "pss_mib"))),
                         fmt(median_of(runs, act("cpu_ms"))), fmt(median_of(runs, act("wakeups")))])
        rows.append([p, "(pages shared by classes)", "", fmt(median_of(runs, lambda r: r["mem_load"]["shared_mib"])),
                     fmt(median_of(runs, lambda r: r["mem_idle"]["shared_mib"])), "", "", "", ""])
    print_markdown(header, rows)


def thread_groups(run):
    """{(class, thread name): (wakeups/s, threads)} of one run; the main
    thread of a process is marked, threads of one name in one class summed."""
    groups = {}
    for cls, name, main, rate in run["act"]["threads"]:
        key = (cls, f"{name} (main)" if main else name)
        total, n = groups.get(key, (0.0, 0))
        groups[key] = (total + rate, n + 1)
    return groups


def thread_rows(p, runs, keep):
    per_run = [thread_groups(r) for r in runs]
    keys = set().union(*per_run) if per_run else set()
    stats = []
    for key in keys:
        rates = [g.get(key, (0.0, 0))[0] for g in per_run]
        counts = [g.get(key, (0.0, 0))[1] for g in per_run]
        stats.append((statistics.median(rates), key, rates, statistics.median(counts)))
    stats.sort(key=lambda s: (-s[0], s[1]))
    shown = [s for s in stats if keep(s)]
    rows = [[p, cls, name, fmt(n), f"{fmt(med)} ({fmt(min(rates))}–{fmt(max(rates))})"]
            for med, (cls, name), rates, n in shown]
    return rows, len(stats) - len(shown)


def print_thread_tables(results, progs, top):
    header = ["program", "process class", "thread", "threads", "wakeups/s median (min–max)"]
    rows = []
    for p in progs:
        ranked, _ = thread_rows(p, results[p], lambda s: max(s[2]) > 0)
        rows += ranked[:top]
    print(f"Threads that wake most when idle, top {top} per program (threads of one name in one process "
          f"class summed; median over runs):")
    print()
    print_markdown(header, rows)
    print()
    print("Every thread of the UI process (the started program) that woke at least once every 20 s "
          "(median over runs):")
    print()
    rows = []
    for p in progs:
        ui_runs = [{"act": {"threads": [t for t in r["act"]["threads"] if t[0] == "ui"]}} for r in results[p]]
        shown, quiet = thread_rows(p, ui_runs, lambda s: s[0] >= 0.05)
        rows += shown
        rows.append([p, "ui", f"({quiet} quieter thread names)", "", ""])
    print_markdown(header, rows)


def click_figures(r):
    """(median click to commit, median click to first paint) of one run, ms."""
    c = r.get("clicks")
    if not c:
        return None, None
    return statistics.median(x[0] for x in c), statistics.median(x[1] for x in c)


def print_click_table(results, progs, count):
    print(f"After a click on an app link: {count} navigations per run, one after the other; medians per run, "
          "then median (min–max) over runs; ratio = median of per-run ratios ours/peer.")
    print()
    peers = progs[1:] if progs[0] == "ours" else []
    header = ["figure"] + [f"{p} median (min–max)" for p in progs] + [f"ours/{p}" for p in peers]
    rows = []
    for i, label in ((0, "click to load committed (ms)"), (1, "click to first paint after load (ms)")):
        cols = {p: [click_figures(r)[i] for r in results[p]] for p in progs}
        rows.append([label] + [summary(cols[p]) for p in progs] + [pairwise_ratio(cols["ours"], cols[p])
                                                                    for p in peers])
    print_markdown(header, rows)


def day_growth(r, key, stops):
    d = r.get("day")
    if not d or len(stops) < 2:
        return None
    return phases.growth_per_100(d, key, stops[0], stops[-1])


def print_day_table(results, progs, stops):
    print(f"A working day: {stops[-1]} navigations between app pages that the page makes itself; readings "
          f"after {', '.join(map(str, stops))} (median (min–max) over the runs that took them); growth per "
          f"100 navigations from {stops[0]} to {stops[-1]}.")
    print()
    peers = progs[1:] if progs[0] == "ours" else []
    header = ["figure"] + [f"{p} median (min–max)" for p in progs] + [f"ours/{p}" for p in peers]
    rows = []
    for key, what in (("tree_mib", "distinct physical pages of tree (MiB)"),
                      ("ui_rss_mib", "interface process resident (MiB)")):
        for stop in stops:
            cols = {p: [r["day"][stop][key] if r.get("day") else None for r in results[p]] for p in progs}
            rows.append([f"{what} after {stop}"] + [summary(cols[p]) for p in progs]
                        + [pairwise_ratio(cols["ours"], cols[p]) for p in peers])
        cols = {p: [day_growth(r, key, stops) for r in results[p]] for p in progs}
        rows.append([f"{what}, growth per 100 from {stops[0]}"] + [summary(cols[p]) for p in progs]
                    + ["-" for _ in peers])
    cols = {p: [r["day"][stops[-1]]["seconds"] if r.get("day") else None for r in results[p]] for p in progs}
    rows.append([f"seconds to navigation {stops[-1]} (readings included)"] + [summary(cols[p]) for p in progs]
                + [pairwise_ratio(cols["ours"], cols[p]) for p in peers])
    print_markdown(header, rows)


def print_hidden_table(results):
    runs = [r for r in results["ours"] if r.get("hidden")]
    if not runs:
        return
    h = runs[0]["hidden"]
    print(f"Hidden in the tray (ours): the window hidden by a close request right after the visible idle "
          f"time; counted over {h['seconds']:.0f} s of it, beside the visible idle window; "
          "median (min–max) over runs; ratio = median of per-run ratios hidden/visible.")
    print()
    rows = []
    for label, get in (("CPU of the tree, utime+stime per second (ms/s)", lambda a: a["cpu_ms"] / a["seconds"]),
                       ("wakeups of the tree (voluntary switches/s)", lambda a: a["wakeups"]),
                       ("wakeups of the interface process (switches/s)",
                        lambda a: a["per_class"].get("ui", {}).get("wakeups", 0.0)),
                       (f"wakeups of the app's own threads ({', '.join(phases.OWN_THREADS)}) (switches/s)",
                        phases.own_wakeups)):
        vis = [get(r["act"]) for r in runs]
        hid = [get(r["hidden"]) for r in runs]
        rows.append([label, summary(vis), summary(hid), pairwise_ratio(hid, vis)])
    print_markdown(["figure", "visible idle", "hidden", "hidden/visible"], rows)
    print()
    print("The threads that woke while hidden (threads of one name in one process class summed; median over runs):")
    print()
    ranked, _ = thread_rows("ours", [{"act": r["hidden"]} for r in runs], lambda s: max(s[2]) > 0)
    print_markdown(["program", "process class", "thread", "threads", "wakeups/s median (min–max)"], ranked[:12])


def print_markdown(header, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"  # noqa: E731
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def main():
    global settle_seconds, idle_seconds, idle_skip_seconds, pinned, keep_logs
    args = parse_args()
    keep_logs = os.path.abspath(args.keep_logs) if args.keep_logs else None
    settle_seconds, idle_seconds, idle_skip_seconds = args.settle, args.idle, args.idle_skip
    progs = [p for p in args.programs.split(",") if p]
    unknown = set(progs) - set(ALL_PROGRAMS)
    if unknown or not progs:
        print(f"bench: unknown programs {sorted(unknown)}; choose from {ALL_PROGRAMS}", file=sys.stderr)
        return 2
    if args.skip_peers:
        progs = ["ours"]
    hidden = measure.pfns_visible()
    if hidden:
        print(f"bench: cannot count distinct physical pages: {hidden}", file=sys.stderr)
        return 1
    programs.APP = args.app
    programs.FLOOR = args.floor
    day.update(clicks=args.clicks, stops=args.stops, hidden=args.hidden, hidden_skip=args.hidden_skip)
    day_runs = args.runs if args.day_runs is None else args.day_runs
    cpus = None
    pin = None
    if args.cpus:
        # Before anything starts: the origin, the display, the driver and
        # every program with its children inherit the set, as on a machine
        # with this many processors.
        cpus = sorted(os.sched_getaffinity(0))[:args.cpus]
        pin = cpu_pinning.Pinned(cpus)
        pinned = cpus
        print(f"bench: pinned to processors {','.join(map(str, cpus))} by {pin.how}", file=sys.stderr)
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
                results[prog].append(one_run(world, prog, run_root, with_day=i < day_runs))
        update_rows = []
        if not args.skip_update:
            sizes = [int(s) for s in args.sizes.split(",") if s]
            update_rows = update.run(world, args.driver, args.key_dir, args.source, sizes, args.update_rounds)
    finally:
        world.stop()
        if pin:
            pin.undo()
    print()
    if cpus:
        print(f"The whole test world pinned to {len(cpus)} processors ({','.join(map(str, cpus))}) by {pin.how}.")
    print(f"Start-up, memory and idle: {args.runs} runs per program after one warm-up, programs alternating; "
          f"memory read {settle_seconds:g} s after the load and again {idle_seconds:g} s later; CPU and wakeups "
          f"over the last {idle_seconds - idle_skip_seconds:g} s of that idle time; "
          f"ratio = median of per-run ratios ours/peer.")
    print()
    print_main_table(results, progs)
    print()
    print("Per process class (median over runs): pages only this class maps, its PSS, its idle CPU and wakeups.")
    print()
    print_class_table(results, progs)
    print()
    print_thread_tables(results, progs, args.top_threads)
    if args.clicks:
        print()
        print_click_table(results, progs, args.clicks)
    if args.stops and day_runs:
        print()
        print_day_table(results, progs, args.stops)
    if args.hidden and "ours" in progs:
        print()
        print_hidden_table(results)
    if progs[0] == "ours":
        print()
        machine = f"{len(cpus)} processors ({','.join(map(str, cpus))})" if cpus else \
            f"all {len(os.sched_getaffinity(0))} processors"
        print(f"Against the targets ({machine}; each ratio the median of the per-run ratios):")
        print()
        print_markdown(["target", "figure", "the floor's own ratio", "met"], targets.rows(results, progs, two_cores=bool(cpus),
                                                                   stops=args.stops))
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
