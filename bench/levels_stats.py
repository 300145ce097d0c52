#!/usr/bin/env python3
"""Tables the bot runs of bench/levels.sh and measures how alike the maps are.

    levels_stats.py table RESULTS CONTENT_LEVELS [LOWER]  # the per-level table and the correlations
    levels_stats.py overlap CONTENT_LEVELS [SET]          # only the largest overlap of every map
    levels_stats.py lower TRACE                           # share of enemy time in the lower half

RESULTS holds one line per run: "set level players seed won ticks"; LOWER one
per traced run: "set level seed share".
Two maps overlap by the cells they have in common (same place, same kind)
over the places either of them uses; the concrete variants count as one kind.
"""
import json
import os
import statistics
import sys

N = 13
LEVELS = range(1, 36)
SET_NAMES = {1: "classic", 2: "extended"}
CONCRETE = set("@KLMN")
CODES = {1: "#", 2: "@", 3: "~", 4: "%", 5: "^", 6: "_", 7: "[", 8: "]", 9: "@", 10: "@", 11: "@", 12: "@"}
TICK_S = 1.0 / 75.0


def kind(ch):
    return "@" if ch in CONCRETE else ch


def occupied(path):
    """Place (x, z) -> kind for every grid cell and extra entry of a design."""
    cells = {}
    row = 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("//"):
                continue
            if row < N:
                for c, ch in enumerate(line[:N]):
                    if ch != ".":
                        cells[(-60 + 10 * c, 60 - 10 * row)] = kind(ch)
                row += 1
                continue
            parts = line.split()
            if len(parts) == 4 and parts[0] == "+":
                t = parts[3]
                ch = CODES.get(int(t), t) if t.isdigit() else kind(t)
                cells[(float(parts[1]), float(parts[2]))] = ch
    return {(float(x), float(z)): k for (x, z), k in cells.items()}


def overlap(a, b):
    either = set(a) | set(b)
    if not either:
        return 0.0
    same = sum(1 for p in a if b.get(p) == a[p])
    return same / len(either)


def largest_overlaps(content, set_name):
    maps = {n: occupied(os.path.join(content, set_name, "level%d.txt" % n)) for n in LEVELS}
    best = {}
    for n in LEVELS:
        best[n] = max(((overlap(maps[n], maps[m]), m) for m in LEVELS if m != n), key=lambda t: t[0])
    return best


def ranks(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    r = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            r[order[k]] = (i + j) / 2.0 + 1
        i = j + 1
    return r


def spearman(xs, ys):
    rx, ry = ranks(xs), ranks(ys)
    mx, my = statistics.mean(rx), statistics.mean(ry)
    sxy = sum((a - mx) * (b - my) for a, b in zip(rx, ry))
    sxx = sum((a - mx) ** 2 for a in rx)
    syy = sum((b - my) ** 2 for b in ry)
    if sxx == 0 or syy == 0:
        return float("nan")
    return sxy / (sxx * syy) ** 0.5


def lower_share(trace):
    """Percent of the enemies' sampled time spent below the middle row (z < -5)."""
    seen = low = 0
    with open(trace, encoding="utf-8") as f:
        for line in f:
            r = json.loads(line)
            tanks = r.get("tanks")
            if r.get("kind") != "tick" or not isinstance(tanks, dict):
                continue
            for e in tanks.get("enemies", []):
                seen += 1
                low += e["z"] < -5
    return 100.0 * low / seen if seen else 0.0


def table(results, content, lower_file=None):
    lower = {}
    if lower_file:
        with open(lower_file, encoding="utf-8") as f:
            for line in f:
                s, lv, seed, share = line.split()
                lower.setdefault((int(s), int(lv)), []).append(float(share))
    runs = {}
    with open(results, encoding="utf-8") as f:
        for line in f:
            s, lv, p, seed, won, ticks = line.split()
            runs.setdefault((int(s), int(lv)), []).append((int(p), int(won), int(ticks)))
    for s in sorted({k[0] for k in runs}):
        name = SET_NAMES[s]
        over = largest_overlaps(content, name)
        levels = sorted(lv for (t, lv) in runs if t == s)
        print("%s set" % name)
        print("%5s %9s %9s %9s %8s %12s" % ("level", "1P wins", "2P wins", "median s", "low %", "max overlap"))
        wins1, medians = [], {}
        for lv in levels:
            rs = runs[(s, lv)]
            one = [r for r in rs if r[0] == 1]
            two = [r for r in rs if r[0] == 2]
            medians[lv] = statistics.median(r[2] for r in rs) * TICK_S
            w1 = sum(r[1] for r in one)
            wins1.append(w1)
            col = lambda g: "%d of %d" % (sum(r[1] for r in g), len(g)) if g else "-"
            o, m = over[lv]
            low = "%.0f" % min(lower[(s, lv)]) if (s, lv) in lower else "-"
            print("%5d %9s %9s %9.0f %8s %7.2f (%d)" % (lv, col(one), col(two), medians[lv], low, o, m))
        set_median = statistics.median(medians.values())
        longest = max(medians, key=medians.get)
        print("set median length %.0f s; longest level %d at %.1fx" % (set_median, longest,
                                                                       medians[longest] / set_median))
        if len(levels) > 2:
            rho = spearman(levels, wins1)
            print("rank correlation level vs one-player wins: %s" % (
                "none (every level won as often)" if rho != rho else "%+.2f" % rho))
        first = [w for lv, w in zip(levels, wins1) if lv <= 5]
        last = [w for lv, w in zip(levels, wins1) if lv >= 31]
        if first and last:
            print("one-player wins, mean of levels 1-5: %.1f; of levels 31-35: %.1f" % (
                statistics.mean(first), statistics.mean(last)))
        if lower:
            lv, share = min(((lv, min(lower[(s, lv)])) for lv in levels if (s, lv) in lower), key=lambda t: t[1])
            print("least time in the lower half: level %d, %.0f%% (the lesser of its two traced runs)" % (lv, share))
        print("largest overlap of the set: %.2f" % max(o for o, _ in over.values()))
        print()


def main(argv):
    if len(argv) >= 4 and argv[1] == "table":
        table(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif len(argv) == 3 and argv[1] == "lower":
        print("%.1f" % lower_share(argv[2]))
    elif len(argv) >= 3 and argv[1] == "overlap":
        for name in argv[3:] or ["classic", "extended"]:
            over = largest_overlaps(argv[2], name)
            for n in LEVELS:
                print("%s %2d %.2f (%d)" % (name, n, over[n][0], over[n][1]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
