"""Reading a process tree's memory and activity from /proc, and the page's
own load timing."""

import os

# Evaluated in the landing page (through the stand-in origin's "eval"
# command): the navigation's response start and load end on the wall clock
# (epoch milliseconds), after the load event has run to its end.
TIMING_SCRIPT = r"""
new Promise(function (resolve) {
  function read() {
    var nav = performance.getEntriesByType && performance.getEntriesByType("navigation")[0];
    if (nav && nav.loadEventEnd > 0) {
      resolve({responseStart: performance.timeOrigin + nav.responseStart,
               loadEventEnd: performance.timeOrigin + nav.loadEventEnd, source: "navigation"});
      return;
    }
    var t = performance.timing;
    if (t.loadEventEnd > 0) {
      resolve({responseStart: t.responseStart, loadEventEnd: t.loadEventEnd, source: "timing"});
      return;
    }
    // Not yet at the end of the load event: read again right after it.
    addEventListener("load", function () { setTimeout(read, 0); }, {once: true});
  }
  read();
})
"""


def _task_texts(pid, name):
    """(tid, text of /proc/<pid>/task/<tid>/<name>) for the living threads of pid."""
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/{name}") as f:
                yield int(tid), f.read()
        except OSError:
            pass


def _children(pid):
    return [int(x) for _, text in _task_texts(pid, "children") for x in text.split()]


def tree(pid):
    """pid and all its living descendants."""
    found, queue = [], [pid]
    while queue:
        p = queue.pop(0)
        if p in found or not os.path.exists(f"/proc/{p}"):
            continue
        found.append(p)
        queue += _children(p)
    return found


def in_tree(candidate, root):
    return candidate is not None and candidate in tree(root)


def pss_kib(pids):
    """Proportional set size summed over pids (kB), from smaps_rollup."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


CLK_TCK = os.sysconf("SC_CLK_TCK")


def _proc_cpu_ticks(pid):
    """utime + stime of the whole process (its ended threads included)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    return int(fields[11]) + int(fields[12]), fields[19]


def _thread_switches(pid):
    """{tid: voluntary context switches} of the living threads of pid."""
    out = {}
    for tid, text in _task_texts(pid, "status"):
        for line in text.splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                out[tid] = int(line.split()[1])
                break
    return out


def activity(root):
    """A snapshot of CPU ticks per process and voluntary switches per thread
    of the tree under root, keyed by (pid, start time) so a reused PID is not
    mistaken for the old process."""
    procs, threads = {}, {}
    for pid in tree(root):
        try:
            ticks, start = _proc_cpu_ticks(pid)
        except (OSError, IndexError, ValueError):
            continue
        procs[(pid, start)] = ticks
        for tid, n in _thread_switches(pid).items():
            threads[(pid, start, tid)] = n
    return procs, threads


def activity_delta(before, after):
    """(CPU milliseconds, voluntary switches) spent between two snapshots.
    Processes and threads born in between count from zero; those that ended
    in between are not seen (their last moments are lost)."""
    procs0, threads0 = before
    procs1, threads1 = after
    ticks = sum(v - procs0.get(k, 0) for k, v in procs1.items())
    switches = sum(v - threads0.get(k, 0) for k, v in threads1.items())
    return ticks * 1000.0 / CLK_TCK, switches
