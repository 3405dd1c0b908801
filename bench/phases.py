"""The figures taken after the visible idle time, on the program already
running: what a user waits for after a click, memory over a working day of
navigations, and the cost of the window hidden in the tray."""

import json
import subprocess
import time
from urllib.parse import parse_qs, quote, urlsplit

import measure
import programs
from harness.procs import wait_until
from harness.tray import Tray

# ---- after a click -----------------------------------------------------------

# Evaluated in the page a click leads to, first thing in its head (the page
# script's ?early=): the click time it carries in ?t=, its load committed
# (the document's first byte) and its first paint after the load (the first
# animation frame after the load event), all epoch milliseconds.
CLICK_TARGET_SCRIPT = r"""
new Promise(function (resolve) {
  function frame() {
    requestAnimationFrame(function () {
      var nav = performance.getEntriesByType("navigation")[0];
      resolve({click: Number(new URLSearchParams(location.search).get("t")),
               commit: performance.timeOrigin + nav.responseStart,
               paint: performance.timeOrigin + performance.now()});
    });
  }
  if (document.readyState === "complete") frame();
  else addEventListener("load", function () { setTimeout(frame, 0); }, {once: true});
})
"""

# Evaluated in the current page: once its answer is on its way, an app link
# appears and is clicked; the time of the click goes into the address.
CLICK_SCRIPT = r"""
(function (target) {
  setTimeout(function () {
    var a = document.createElement("a");
    a.id = "bench-next";
    a.textContent = "next";
    document.body.appendChild(a);
    a.href = target + "&t=" + (performance.timeOrigin + performance.now());
    a.click();
  }, 20);
  return true;
})(%s)
"""

_click_serial = [0]


def clicks(world, prog, count, timeout=30):
    """count clicks on app links, one after the other; returns the list of
    (click to load committed, click to first paint) in milliseconds."""
    out = []
    for k in range(count):
        _click_serial[0] += 1
        serial = _click_serial[0]
        target = (f"https://tallowmere.test/dashboard/click-{serial}?early={quote(CLICK_TARGET_SCRIPT)}"
                  f"&c={serial}")
        mark = world.origin.mark()
        answer = world.origin.ask("eval", code=CLICK_SCRIPT % json.dumps(target), timeout=timeout)["data"]
        if answer.get("error"):
            raise RuntimeError(f"{prog}: the click could not be made: {answer['error']}")
        report = world.origin.wait_for_report(
            lambda d: d.get("kind") == "evaluated-early" and _query(d.get("href")).get("c") == [str(serial)],
            timeout=timeout, after=mark, what=f"{prog} to paint the page of click {k + 1}")
        d = report["data"]
        if d.get("error"):
            raise RuntimeError(f"{prog}: the page of click {k + 1} could not time itself: {d['error']}")
        v = d["value"]
        out.append((v["commit"] - v["click"], v["paint"] - v["click"]))
    return out


def _query(href):
    return parse_qs(urlsplit(href or "").query)


# ---- a working day of navigations --------------------------------------------

# Evaluated by every page of the chain after its load (the page script's
# ?eval=): unless its number is a stop, it goes on to the next number; at a
# stop it stays and waits for the driver's "go".
NAV_SCRIPT = r"""
(function () {
  var q = new URLSearchParams(location.search);
  var n = Number(q.get("n"));
  if (q.get("stops").split(",").map(Number).indexOf(n) < 0) {
    q.set("n", String(n + 1));
    location.href = location.pathname + "?" + q.toString();
  }
  return n;
})()
"""


def nav_url(day, n, stops):
    return (f"https://tallowmere.test/dashboard/day?day={day}&n={n}&stops={','.join(map(str, stops))}"
            f"&eval={quote(NAV_SCRIPT)}")


_day_serial = [0]


def working_day(world, prog, pid, stops, settle, timeout=120):
    """Navigations between app pages that the page makes itself, held at every
    stop for a reading. Returns {stop: {"tree_mib", "ui_rss_mib", "seconds"}}."""
    _day_serial[0] += 1
    day = _day_serial[0]
    readings = {}
    started = time.monotonic()
    n = 1
    for stop in stops:
        mark = world.origin.mark()
        world.origin.command("go", url=nav_url(day, n, stops))
        world.origin.wait_for_report(
            lambda d: d.get("kind") == "load" and _query(d.get("href")).get("day") == [str(day)]
            and _query(d.get("href")).get("n") == [str(stop)],
            timeout=timeout, after=mark, what=f"{prog} to reach navigation {stop}")
        elapsed = time.monotonic() - started
        time.sleep(settle)  # a measurement window, not a wait for an event
        mem = measure.memory(pid)
        readings[stop] = {"tree_mib": mem["pages_mib"], "ui_rss_mib": measure.rss_kib(pid) / 1024,
                          "seconds": elapsed}
        n = stop + 1
    return readings


def growth_per_100(readings, key, first, last):
    """Growth of readings[..][key] from stop first to stop last, per 100 navigations."""
    if first not in readings or last not in readings or last <= first:
        return None
    return (readings[last][key] - readings[first][key]) * 100.0 / (last - first)


# ---- hidden in the tray --------------------------------------------------------

# The app's own threads (bench/README.md): a wake-up of one of them while the
# window is hidden is the app's own work.
OWN_THREADS = ("tm-task", "tm-probe")


def own_wakeups(act):
    """Wake-ups per second of the app's own threads in an activity window."""
    return sum(rate for cls, name, _, rate in act["threads"] if cls == "ui" and name.startswith(OWN_THREADS))


def hide(world, wid, timeout=20):
    """A close request through the window manager; waits until the window is unmapped."""
    subprocess.run(["wmctrl", "-i", "-c", hex(wid)], env=world.env(), check=True, capture_output=True,
                   timeout=15)
    wait_until(lambda: world.windows.unmapped(wid), timeout, "the window to hide after the close request")


def hidden(world, proc, wid, seconds, skip):
    """The activity of the tree while the window is hidden, counted over
    seconds less the first skip."""
    hide(world, wid)
    if not proc.alive():
        raise RuntimeError("the program ended on the close request instead of hiding its window")
    start = time.monotonic()
    time.sleep(skip)  # the part left out
    before = measure.activity(proc.pid)
    window_start = time.monotonic()
    time.sleep(max(0.0, start + seconds - window_start))  # the window being measured
    after = measure.activity(proc.pid)
    return measure.activity_delta(before, after, time.monotonic() - window_start)


def show_from_tray(world, pid, wid, timeout=20):
    """Activates the app's tray item, as a click on it does; waits until the window is mapped again."""
    tray = Tray(world.bus.address)
    tray.item_of(pid, timeout).activate()
    wait_until(lambda: not world.windows.unmapped(wid), timeout, "the window to show again from the tray")
