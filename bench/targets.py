"""The performance targets, judged on one run's figures: every ratio is the
median of the per-run ratios ours/peer (run i of the app against run i of the
peer), as in the tables."""

import statistics

import phases


def _value(r, key):
    if key in ("map", "commit"):
        return r.get(key)
    if key == "pages_load":
        return (r.get("mem_load") or {}).get("pages_mib")
    if key in ("click_commit", "click_paint"):
        c = r.get("clicks")
        if not c:
            return None
        return statistics.median(x[0 if key == "click_commit" else 1] for x in c)
    raise ValueError(key)


def _ratio(results, key, peer, prog="ours"):
    pairs = zip(results.get(prog, []), results.get(peer, []))
    ratios = [a / b for a, b in ((_value(x, key), _value(y, key)) for x, y in pairs)
              if isinstance(a, (int, float)) and isinstance(b, (int, float)) and b]
    return statistics.median(ratios) if ratios else None


def _median(values):
    vals = [v for v in values if v is not None]
    return statistics.median(vals) if vals else None


def _ratio_rows(results, progs, key, label, unit, limits):
    """One row per peer with a limit: ours/peer ≤ limit (or < limit when the
    limit is given as ("<", x))."""
    ours = _median(_value(r, key) for r in results.get("ours", []))
    rows = []
    for peer, limit in limits:
        if peer not in progs:
            continue
        strict = isinstance(limit, tuple)
        bound = limit[1] if strict else limit
        ratio = _ratio(results, key, peer)
        sign = "<" if strict else "≤"
        floor = _ratio(results, key, peer, "floor") if peer != "floor" and "floor" in progs else None
        floor_text = f"{floor:.2f}×" if floor is not None else "-"
        if ratio is None:
            rows.append([f"{label} {sign} {bound:g}× {peer}", "no figure", floor_text, "-"])
            continue
        met = ratio < bound if strict else ratio <= bound
        figure = f"{ratio:.2f}× {peer} (ours {ours:.0f} {unit})" if ours is not None else f"{ratio:.2f}×"
        rows.append([f"{label} {sign} {bound:g}× {peer}", figure, floor_text, "yes" if met else "no"])
    return rows


def rows(results, progs, two_cores, stops):
    out = []
    out += _ratio_rows(results, progs, "pages_load", "tree's distinct pages after load", "MiB",
                       [("floor", 1.05), ("surf", 0.70), ("chromium", 0.70), ("epiphany", 0.70)])
    out += _ratio_rows(results, progs, "map", "start-up to window mapped", "ms",
                       [("floor", 1.1), ("surf", 0.5 if two_cores else 0.65),
                        ("chromium", 0.4 if two_cores else 0.5)])
    out += _ratio_rows(results, progs, "commit", "start-up to load committed", "ms",
                       [("floor", 1.1), ("surf", 0.75 if two_cores else 0.9),
                        ("chromium", 0.7 if two_cores else 0.9), ("epiphany", ("<", 1.0))])

    if len(stops) >= 2:
        first, last = stops[0], stops[-1]

        def growth(prog, key):
            return _median(phases.growth_per_100(r["day"], key, first, last)
                           for r in results.get(prog, []) if r.get("day"))
        ui = growth("ours", "ui_rss_mib")
        if ui is not None:
            out.append([f"interface process resident growth from navigation {first} to {last} ≤ 2 MiB per 100",
                        f"{ui:+.2f} MiB per 100", "-", "yes" if ui <= 2.0 else "no"])
        tree, surf = growth("ours", "tree_mib"), growth("surf", "tree_mib")
        if tree is not None and surf is not None:
            out.append([f"tree's growth from navigation {first} to {last} ≤ surf's",
                        f"{tree:+.2f} against {surf:+.2f} MiB per 100", "-", "yes" if tree <= surf else "no"])

    hid = [r for r in results.get("ours", []) if r.get("hidden")]
    if hid:
        cpu_h = _median(r["hidden"]["cpu_ms"] / r["hidden"]["seconds"] for r in hid)
        cpu_v = _median(r["act"]["cpu_ms"] / r["act"]["seconds"] for r in hid)
        wk_h = _median(r["hidden"]["wakeups"] for r in hid)
        wk_v = _median(r["act"]["wakeups"] for r in hid)
        own = max(phases.own_wakeups(r["hidden"]) for r in hid)
        out.append(["hidden CPU of the tree ≤ visible idle", f"{cpu_h:.2f} against {cpu_v:.2f} ms/s", "-",
                    "yes" if cpu_h <= cpu_v else "no"])
        out.append(["hidden wakeups of the tree ≤ visible idle", f"{wk_h:.2f} against {wk_v:.2f} /s", "-",
                    "yes" if wk_h <= wk_v else "no"])
        out.append(["no wake-up of the app's own threads while hidden", f"at most {own:.2f} /s in a run", "-",
                    "yes" if own == 0 else "no"])

    out += _ratio_rows(results, progs, "click_commit", "click to load committed", "ms", [("surf", 1.1)])
    out += _ratio_rows(results, progs, "click_paint", "click to first paint", "ms", [("surf", 1.1)])
    return out
