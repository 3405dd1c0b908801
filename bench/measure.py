"""Reading a process tree's memory and activity from /proc, and the page's
own load timing and viewport."""

import array
import os
import sys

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

# The page's layout viewport in CSS pixels and the device pixel ratio: what the
# web content really gets of the window (a menu bar or a frame drawn by the
# program takes its share).
VIEWPORT_SCRIPT = "({width: innerWidth, height: innerHeight, ratio: devicePixelRatio})"

PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
CLK_TCK = os.sysconf("SC_CLK_TCK")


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


def threads_outside(root, allowed):
    """[(class, thread name, its processors)] of the threads of the tree under
    root that may run on a processor outside allowed."""
    out = []
    for pid, cls in classes(root).items():
        for tid, _ in _task_texts(pid, "stat"):
            try:
                cpus = os.sched_getaffinity(tid)
            except OSError:
                continue
            if not cpus <= set(allowed):
                out.append((cls, _comm(f"/proc/{pid}/task/{tid}/comm"), sorted(cpus)))
    return out


def in_tree(candidate, root):
    return candidate is not None and candidate in tree(root)


# ---- which part of a program a process is ----------------------------------

def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def _comm(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"


# WebKit's auxiliary processes by executable name, and the helpers its
# sandbox starts around them.
WEBKIT_CLASSES = {
    "WebKitWebProcess": "web",
    "WebKitNetworkProcess": "network",
    "WebKitGPUProcess": "gpu",
    "bwrap": "sandbox helpers",
    "xdg-dbus-proxy": "sandbox helpers",
}


def classify(pid, root):
    """The class of one process of the tree under root: "ui" for the started
    process; WebKit's web / network / sandbox helper processes; Chromium's
    process type (--type=, with the utility's sub-type); else its name."""
    if pid == root:
        return "ui"
    argv = _cmdline(pid)
    if len(argv) == 1 and " " in argv[0]:
        # Chromium's children rewrite their command line into one string.
        argv = argv[0].split()
    exe = os.path.basename(argv[0]) if argv else ""
    if exe in WEBKIT_CLASSES:
        return WEBKIT_CLASSES[exe]
    kind = next((a.split("=", 1)[1] for a in argv if a.startswith("--type=")), None)
    if kind:
        if kind == "utility":
            sub = next((a.split("=", 1)[1] for a in argv if a.startswith("--utility-sub-type=")), "")
            # network.mojom.NetworkService -> utility (network)
            short = sub.split(".")[0] if sub else ""
            return f"utility ({short})" if short else "utility"
        return kind
    return exe or _comm(f"/proc/{pid}/comm")


def classes(root):
    """{pid: class} for the tree under root."""
    return {pid: classify(pid, root) for pid in tree(root)}


# ---- memory: distinct physical pages, and PSS -------------------------------

PM_PRESENT = 1 << 63
PM_SWAPPED = 1 << 62
PFN_MASK = (1 << 55) - 1
# pagemap answers in entries of 8 bytes; read this many at a time.
_CHUNK_ENTRIES = 16384
# What a run of untouched pages reads as: all zero, or only the soft-dirty bit
# (set on the holes of a mapping created since the last reset). Such chunks
# are skipped without looking at every entry.
_HOLES = (bytes(8 * _CHUNK_ENTRIES), (1 << 55).to_bytes(8, "little") * _CHUNK_ENTRIES)


class PfnsHidden(RuntimeError):
    pass


def _resident_ranges(pid):
    """(start, end) of every mapping of pid with resident or swapped pages,
    from smaps: untouched reservations (the engines reserve many GiB of
    address space) are never walked."""
    ranges = []
    start = end = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                a, b = head.split("-")
                start, end = int(a, 16), int(b, 16)
            elif head in ("Rss:", "Swap:") and start is not None:
                if int(line.split()[1]) > 0 and (not ranges or ranges[-1] != (start, end)):
                    ranges.append((start, end))
    return ranges


def pages_of(pid):
    """(set of physical frame numbers of present pages, set of swap entries)
    of one process. Raises PfnsHidden when the kernel hides frame numbers
    (reads them as 0: not root, or no CAP_SYS_ADMIN)."""
    frames, swapped = set(), set()
    present_seen = 0
    with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pm:
        for start, end in _resident_ranges(pid):
            page = start // PAGE_SIZE
            last = end // PAGE_SIZE
            while page < last:
                n = min(_CHUNK_ENTRIES, last - page)
                try:
                    pm.seek(page * 8)
                    data = pm.read(n * 8)
                except OSError:
                    break  # a special mapping ([vsyscall]) has no entries
                if any(data == hole[:len(data)] for hole in _HOLES):
                    page += n
                    continue
                entries = array.array("Q", data)
                if sys.byteorder != "little":
                    entries.byteswap()
                for e in entries:
                    if e & PM_PRESENT:
                        present_seen += 1
                        frames.add(e & PFN_MASK)
                    elif e & PM_SWAPPED:
                        # Swap type (bits 0-4) and offset (5-54) name the slot.
                        swapped.add(e & PFN_MASK)
                page += n
    if present_seen and frames <= {0}:
        raise PfnsHidden(
            f"/proc/{pid}/pagemap shows present pages but every frame number reads 0: the kernel "
            "hides frame numbers from this process (the bench needs root with CAP_SYS_ADMIN; "
            "run it through bench/run, which runs it as root inside tests/e2e/isolate)")
    return frames, swapped


def _pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory(root):
    """The memory of the tree under root, read now:

      pages_mib   the union of the physical pages mapped by the processes
                  (each frame counted once however many processes map it)
      swap_mib    the union of their swapped-out pages (counted apart)
      pss_mib     PSS summed over the processes (smaps_rollup)
      procs       how many processes
      per_class   {class: {"procs", "only_mib", "pss_mib"}}: only_mib is the
                  pages that no other class of the tree maps
      shared_mib  the pages that two classes or more map

    A process that ends while it is read is left out."""
    owner = {}  # frame -> class, or None when several classes map it
    swap = set()
    per_class = {}
    procs = 0
    for pid, cls in classes(root).items():
        try:
            frames, swapped = pages_of(pid)
        except (FileNotFoundError, ProcessLookupError):
            continue
        except PermissionError as e:
            raise PfnsHidden(f"cannot read the pages of process {pid} ({e}): the bench needs root "
                             "inside tests/e2e/isolate; run it through bench/run") from e
        procs += 1
        entry = per_class.setdefault(cls, {"procs": 0, "only_mib": 0.0, "pss_mib": 0.0})
        entry["procs"] += 1
        entry["pss_mib"] += _pss_kib(pid) / 1024
        swap |= swapped
        for frame in frames:
            seen = owner.get(frame, cls)
            owner[frame] = cls if seen == cls else None
    mib = PAGE_SIZE / (1024 * 1024)
    only = {}
    shared = 0
    for cls in owner.values():
        if cls is None:
            shared += 1
        else:
            only[cls] = only.get(cls, 0) + 1
    for cls, entry in per_class.items():
        entry["only_mib"] = only.get(cls, 0) * mib
    return {
        "pages_mib": len(owner) * mib,
        "swap_mib": len(swap) * mib,
        "pss_mib": sum(e["pss_mib"] for e in per_class.values()),
        "procs": procs,
        "per_class": per_class,
        "shared_mib": shared * mib,
    }


def pfns_visible():
    """None when this process can read frame numbers, else why not: the
    bench's own pages must show non-zero frame numbers."""
    try:
        frames, _ = pages_of(os.getpid())
    except PfnsHidden as e:
        return str(e)
    except OSError as e:
        return f"cannot read /proc/self/pagemap: {e}"
    if not frames:
        return "/proc/self/pagemap shows no present page"
    return None


# ---- activity: CPU time and wakeups ------------------------------------------

def _proc_cpu_ticks(pid):
    """(utime + stime of the whole process, its ended threads included; start time)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    return int(fields[11]) + int(fields[12]), fields[19]


def _thread_switches(pid):
    """{tid: (voluntary context switches, thread name)} of the living threads of pid."""
    out = {}
    for tid, text in _task_texts(pid, "status"):
        name = "?"
        for line in text.splitlines():
            if line.startswith("Name:"):
                name = line.split(None, 1)[1] if len(line.split(None, 1)) > 1 else ""
            elif line.startswith("voluntary_ctxt_switches:"):
                out[tid] = (int(line.split()[1]), name)
                break
    return out


def activity(root):
    """A snapshot of the tree under root: CPU ticks per process and voluntary
    switches per thread, keyed by (pid, start time) so a reused PID is not
    mistaken for the old process; with each process's class and each
    thread's name."""
    procs, threads = {}, {}
    for pid, cls in classes(root).items():
        try:
            ticks, start = _proc_cpu_ticks(pid)
        except (OSError, IndexError, ValueError):
            continue
        procs[(pid, start)] = (ticks, cls)
        for tid, (n, name) in _thread_switches(pid).items():
            threads[(pid, start, tid)] = (n, name, cls)
    return procs, threads


def activity_delta(before, after, seconds):
    """What the tree did between two snapshots taken `seconds` apart:

      cpu_ms        CPU milliseconds (utime + stime) of the tree
      seconds       the length of the window
      wakeups       voluntary switches per second of the tree
      per_class     {class: {"cpu_ms", "wakeups"}}
      threads       [(class, thread name, is the process's main thread,
                     wakeups per second)] for every thread seen in both
                     snapshots or born in between

    Processes and threads born in between count from zero; those that ended
    in between are not seen (their last moments are lost)."""
    procs0, threads0 = before
    procs1, threads1 = after
    per_class = {}
    cpu = 0
    for key, (ticks, cls) in procs1.items():
        d = ticks - procs0.get(key, (0, cls))[0]
        cpu += d
        per_class.setdefault(cls, {"cpu_ms": 0.0, "wakeups": 0.0})["cpu_ms"] += d * 1000.0 / CLK_TCK
    threads = []
    switches = 0
    for (pid, start, tid), (n, name, cls) in threads1.items():
        d = n - threads0.get((pid, start, tid), (0,))[0]
        switches += d
        per_class.setdefault(cls, {"cpu_ms": 0.0, "wakeups": 0.0})["wakeups"] += d / seconds
        threads.append((cls, name, tid == pid, d / seconds))
    return {
        "cpu_ms": cpu * 1000.0 / CLK_TCK,
        "seconds": seconds,
        "wakeups": switches / seconds,
        "per_class": per_class,
        "threads": threads,
    }


def rss_kib(pid):
    """VmRSS of one process in KiB (0 when it is gone)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
