#!/usr/bin/env python3
"""Shows with a syscall trace that an install writes the new bundle to the disk
before it swaps it in, and the folder holding the bundle after.

Runs the given test program under strace (syncfs, fsync and renameat2 only)
and reads the trace: every successful renameat2(..., RENAME_EXCHANGE) must
come after a syncfs of that process since its previous exchange, and be
followed by an fsync before the next one. At least `--exchanges` exchanges
must be seen, so a run that swapped nothing does not pass.

Usage: flush_order.py --exchanges N -- PROGRAM [ARGS...]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

LINE = re.compile(r"^(\d+)\s+(syncfs|fsync|renameat2)\((.*)\)\s+=\s+(-?\d+)")


def check(trace, wanted):
    """Problems found in the trace (empty: the order holds)."""
    problems = []
    flushed = {}   # pid -> a syncfs since the last exchange
    pending = {}   # pid -> the exchange still waiting for its folder's fsync
    exchanges = 0
    for number, line in enumerate(trace.splitlines(), 1):
        m = LINE.match(line)
        if not m or m.group(4) != "0":
            continue
        pid, call, args = m.group(1), m.group(2), m.group(3)
        if call == "syncfs":
            flushed[pid] = True
        elif call == "fsync":
            pending.pop(pid, None)
        elif "RENAME_EXCHANGE" in args:
            exchanges += 1
            if not flushed.get(pid):
                problems.append(f"line {number}: an exchange with no syncfs before it: {line}")
            if pid in pending:
                problems.append(f"line {number}: the previous exchange's folder was never flushed")
            flushed[pid] = False
            pending[pid] = number
    for pid, number in pending.items():
        problems.append(f"line {number}: the exchange's folder was never flushed after it")
    if exchanges < wanted:
        problems.append(f"{exchanges} exchanges seen, at least {wanted} expected")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exchanges", type=int, required=True)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "trace")
        # LeakSanitizer cannot run under ptrace: a sanitizer build's program
        # is traced with the leak check off (the unit run checks leaks).
        env = dict(os.environ)
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=syncfs,fsync,renameat2", "-o", out, *program],
                             capture_output=True, text=True, env=env)
        if run.returncode != 0:
            print(run.stdout + run.stderr)
            print(f"the traced program failed with status {run.returncode}")
            return 1
        with open(out) as f:
            trace = f.read()
    problems = check(trace, args.exchanges)
    for p in problems:
        print(p)
    if problems:
        print(trace)
        return 1
    print("the new bundle is flushed before every exchange and its folder after")
    return 0


if __name__ == "__main__":
    sys.exit(main())
