"""The bench's judgement of its own figures: which target a run meets. The
figures come from bench/run; here only the arithmetic on them is checked."""

import os
import sys

import pytest

SOURCE = os.environ.get("TM_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "bench"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import phases  # noqa: E402
import targets  # noqa: E402


def run(map_ms=None, commit_ms=None, pages=None, clicks=None):
    r = {"map": map_ms, "commit": commit_ms}
    if pages is not None:
        r["mem_load"] = {"pages_mib": pages}
    if clicks is not None:
        r["clicks"] = clicks
    return r


def verdict(rows, start):
    found = [r for r in rows if r[0].startswith(start)]
    assert len(found) == 1, (start, rows)
    return found[0][-1]


@pytest.mark.parametrize("two_cores, ratio, expected", [
    (True, 0.50, "yes"),    # at the limit for two processors
    (True, 0.55, "no"),
    (False, 0.55, "yes"),   # all processors allow 0.65
    (False, 0.66, "no"),
])
def test_map_limit_depends_on_the_machine(two_cores, ratio, expected):
    results = {"ours": [run(map_ms=ratio * 1000)], "surf": [run(map_ms=1000)]}
    rows = targets.rows(results, ["ours", "surf"], two_cores=two_cores, stops=[])
    assert verdict(rows, "start-up to window mapped ≤") == expected


def test_below_gnome_web_is_strict():
    results = {"ours": [run(commit_ms=500)], "epiphany": [run(commit_ms=500)]}
    rows = targets.rows(results, ["ours", "epiphany"], two_cores=True, stops=[])
    assert verdict(rows, "start-up to load committed < 1× epiphany") == "no"


def test_ratio_is_the_median_of_per_round_ratios():
    # Per round 0.6, 0.6, 1.2: median 0.6 (met at 0.7); the ratio of the
    # medians would be 300/300 = 1.0 (not met).
    ours = [run(pages=p) for p in (300, 180, 600)]
    surf = [run(pages=p) for p in (500, 300, 500)]
    rows = targets.rows({"ours": ours, "surf": surf}, ["ours", "surf"], two_cores=False, stops=[])
    row = [r for r in rows if r[0].startswith("tree's distinct pages after load ≤ 0.7× surf")][0]
    assert row[1].startswith("0.60×") and row[-1] == "yes"


def test_floor_ratio_beside_each_peer_and_programs_left_out():
    results = {"ours": [run(pages=256)], "floor": [run(pages=248)], "surf": [run(pages=356)]}
    rows = targets.rows(results, ["ours", "floor", "surf"], two_cores=False, stops=[])
    memory = [r for r in rows if r[0].startswith("tree's distinct pages")]
    assert [r[0] for r in memory] == ["tree's distinct pages after load ≤ 1.05× floor",
                                      "tree's distinct pages after load ≤ 0.7× surf"]
    assert memory[1][2] == f"{248 / 356:.2f}×"
    assert memory[0][-1] == "yes" and memory[1][-1] == "no"


def test_missing_figures_are_not_judged():
    results = {"ours": [run()], "surf": [run()]}
    rows = targets.rows(results, ["ours", "surf"], two_cores=False, stops=[])
    assert all(r[-1] == "-" for r in rows if "surf" in r[0])


def test_click_targets_use_the_median_of_each_run():
    ours = [run(clicks=[(10, 60), (11, 66), (30, 200)])]   # medians 11 and 66
    surf = [run(clicks=[(10, 60), (10, 60), (10, 60)])]
    rows = targets.rows({"ours": ours, "surf": surf}, ["ours", "surf"], two_cores=False, stops=[])
    assert verdict(rows, "click to load committed") == "yes"     # 1.10
    assert verdict(rows, "click to first paint") == "yes"        # 1.10
    ours[0]["clicks"][1] = (12, 67)
    rows = targets.rows({"ours": ours, "surf": surf}, ["ours", "surf"], two_cores=False, stops=[])
    assert verdict(rows, "click to load committed") == "no"


def day(ui_50, ui_300, tree_50, tree_300):
    return {50: {"ui_rss_mib": ui_50, "tree_mib": tree_50}, 300: {"ui_rss_mib": ui_300, "tree_mib": tree_300}}


def test_growth_is_per_hundred_navigations_from_the_first_stop():
    d = day(160, 165, 280, 290)
    assert phases.growth_per_100(d, "ui_rss_mib", 50, 300) == pytest.approx(2.0)
    assert phases.growth_per_100(d, "tree_mib", 50, 300) == pytest.approx(4.0)
    assert phases.growth_per_100(d, "tree_mib", 50, 200) is None


@pytest.mark.parametrize("ours_day, surf_day, ui_met, tree_met", [
    (day(160, 165, 280, 290), day(150, 150, 370, 380), "yes", "yes"),    # 2.0 MiB per 100: at the limit
    (day(160, 165.5, 280, 290), day(150, 150, 370, 380), "no", "yes"),
    (day(160, 160, 280, 291), day(150, 150, 370, 380), "yes", "no"),     # tree faster than surf's
])
def test_working_day_targets(ours_day, surf_day, ui_met, tree_met):
    results = {"ours": [{"day": ours_day}], "surf": [{"day": surf_day}]}
    rows = targets.rows(results, ["ours", "surf"], two_cores=False, stops=[50, 300])
    assert verdict(rows, "interface process resident growth") == ui_met
    assert verdict(rows, "tree's growth") == tree_met


def activity(cpu_ms, seconds, wakeups, own=0.0):
    return {"cpu_ms": cpu_ms, "seconds": seconds, "wakeups": wakeups, "per_class": {},
            "threads": [("ui", "tm-task", False, own), ("ui", "tallowmere", True, 1.0),
                        ("web", "tm-task-lookalike", False, 5.0)]}


def test_hidden_is_compared_per_second_and_own_threads_are_the_interface_process_ones():
    # 400 ms over 40 s visible (10 ms/s) against 300 ms over 20 s hidden (15 ms/s).
    r = {"act": activity(400, 40, 3.0), "hidden": activity(300, 20, 2.0)}
    rows = targets.rows({"ours": [r]}, ["ours"], two_cores=False, stops=[])
    assert verdict(rows, "hidden CPU of the tree") == "no"
    assert verdict(rows, "hidden wakeups of the tree") == "yes"
    # A web-process thread of a similar name is not the app's own.
    assert verdict(rows, "no wake-up of the app's own threads") == "yes"
    r["hidden"] = activity(300, 40, 2.0, own=0.05)
    rows = targets.rows({"ours": [r]}, ["ours"], two_cores=False, stops=[])
    assert verdict(rows, "hidden CPU of the tree") == "yes"
    assert verdict(rows, "no wake-up of the app's own threads") == "no"
