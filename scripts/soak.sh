#!/usr/bin/env bash
# Soak: the real game played by the harness bot over many levels.
#   scripts/soak.sh --all [builddir]
#     Every level of both sets (35 each), one and two players: four harness
#     runs, each playing its set's 35 levels in a row, every one to its end (a
#     win, a loss, or the developer-key win once it has run SOAK_WIN_AFTER_MS
#     of game time, default 120000); a lost level goes on with the next. After
#     every level's teardown the live entities, textures, sounds and channels
#     must be back at their counts from before the first level. Any growth, a
#     crash, a data error or a sanitizer report fails. Prints one row per level.
#     SOAK_SETS / SOAK_PLAYERS (default "1 2") and SOAK_LEVELS_PER_SET (35)
#     narrow it for a quick look.
#   scripts/soak.sh [builddir] [levels]
#     builddir  a build with bin/ironfold-harness and data/ (default build-asan,
#               or build when there is no build-asan)
#     levels    how many sampled level runs (default 16), spread over 1..35,
#               both sets, one and two players, every 4th one rendering
# Environment: SOAK_FRAMES (frames per sampled run, default 2500),
#   SOAK_RENDER_FRAMES (frames per rendering run, default 600),
#   SOAK_CHAIN (levels won in a row in the long run, default 12),
#   SOAK_PERIOD (frames between wins in the long run, default 600),
#   SOAK_RUN_TIMEOUT (seconds before a run counts as hung, default 900),
#   SOAK_LOGS (folder for summaries and sanitizer output, default a temp folder).
#
# Every run must end on the frame limit, with no crash, data error or sanitizer
# report. A sampled run wins its level with the developer key (Left Alt+V)
# near its end and must be playing the next level afterwards (a run the bot
# loses is tried again with another seed). The long run wins level after level
# from level 1, both players scripted to drive and fire away from the base; it
# is stopped on the frames between two
# levels (after the teardown, before the next load) at several depths, and the
# number of live entities and textures there must not grow with the depth.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

ALL=""
if [ "${1:-}" = "--all" ]; then
  ALL=1
  shift
fi
BUILD=${1:-}
if [ -z "$BUILD" ]; then
  BUILD=$ROOT/build-asan
  [ -x "$BUILD/bin/ironfold-harness" ] || BUILD=$ROOT/build
fi
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
LEVELS=${2:-16}
HARNESS=$BUILD/bin/ironfold-harness
[ -x "$HARNESS" ] || { echo "soak.sh: no harness at $HARNESS (build first)" >&2; exit 2; }
[ -d "$BUILD/data/level" ] || { echo "soak.sh: no data tree in $BUILD/data" >&2; exit 2; }

# The same sanitizer settings as scripts/sanitize.sh when run on its own. The
# rendering runs do without leak checking (see sanitize.sh: the driver's leaks
# need the slow unwinder, which deadlocks in its JIT); the others keep it.
: "${ASAN_OPTIONS:=halt_on_error=1:print_stacktrace=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1}"
: "${UBSAN_OPTIONS:=halt_on_error=1:print_stacktrace=1:report_error_type=1}"
: "${LSAN_OPTIONS:=suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0}"
export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

# Rendering runs need a display.
if [ -z "${DISPLAY:-}" ] && [ -z "${SOAK_IN_XVFB:-}" ]; then
  exec env SOAK_IN_XVFB=1 xvfb-run -a -s "-screen 0 1920x1440x24" bash "$0" ${ALL:+--all} "$BUILD" "$LEVELS"
fi

LOGS=${SOAK_LOGS:-$(mktemp -d /tmp/ironfold-soak.XXXXXX)}
mkdir -p "$LOGS"

if [ -n "$ALL" ]; then
exec python3 - "$HARNESS" "$LOGS" <<'PY'
import json, os, subprocess, sys, time

harness, logs = sys.argv[1], sys.argv[2]
win_after = int(os.environ.get("SOAK_WIN_AFTER_MS", "120000"))
per_set = int(os.environ.get("SOAK_LEVELS_PER_SET", "35"))
sets = [int(x) for x in os.environ.get("SOAK_SETS", "1 2").split()]
players_list = [int(x) for x in os.environ.get("SOAK_PLAYERS", "1 2").split()]
run_timeout = int(os.environ.get("SOAK_RUN_TIMEOUT", "3600"))
# A hang shows as the frame cap: the limit plus the end sequence and the
# tally is under 100 s of game time a level, and a frame costs 14 ms.
frame_cap = per_set * (win_after + 100000) // 14
counts = ("entities", "textures", "sounds", "channels")
failures, rows = [], []

def fail(what):
    failures.append(what)
    print("FAIL:", what, flush=True)

for lset in sets:
    for players in players_list:
        tag = f"all-s{lset}-p{players}"
        base = os.path.join(logs, tag)
        cmd = [harness, "--state", "1", "--level", "1", "--set", str(lset), "--players", str(players),
               "--bot", "--no-render", "--present-ms", "14", "--seed", str(10 * lset + players),
               "--levels", str(per_set), "--win-after", str(win_after), "--frames", str(frame_cap),
               "--summary", base + ".json"]
        t = time.monotonic()
        with open(base + ".log", "w") as err:
            try:
                p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=err, timeout=run_timeout)
                status = p.returncode
            except subprocess.TimeoutExpired:
                status = None
        wall = time.monotonic() - t
        text = open(base + ".log", errors="replace").read()
        if status is None:
            fail(f"{tag}: no end after {run_timeout} s, see {base}.log")
        elif status != 0:
            fail(f"{tag}: exit status {status}, see {base}.log")
        for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                       "ERROR: UndefinedBehaviorSanitizer"):
            if marker in text:
                fail(f"{tag}: sanitizer report ({marker.strip(':')}), see {base}.log")
                break
        try:
            s = json.load(open(base + ".json"))
        except (OSError, ValueError):
            fail(f"{tag}: no summary written")
            continue
        if s["exit_reason"] != "levels-done":
            fail(f"{tag}: exit_reason {s['exit_reason']} {s.get('message', '')} after "
                 f"{len(s['levels'])} levels")
        baseline = s["baseline"]
        for i, lv in enumerate(s["levels"]):
            check = "ok"
            if (lv["set"], lv["level"]) != (lset, i + 1):
                check = f"expected set {lset} level {i + 1}"
            grown = [f"{k} {baseline[k]}->{lv[k]}" for k in counts if lv[k] != baseline[k]]
            if grown:
                check = "not back at baseline: " + ", ".join(grown)
            if check != "ok":
                fail(f"{tag} level {lv['level']}: {check}")
            rows.append((str(lset), str(lv["level"]), str(players), lv["outcome"], str(lv["ticks"]),
                         str(lv["frames"]), *(str(lv[k]) for k in counts), check))
        print(f"  {tag}: {len(s['levels'])} levels, {s['ticks']} ticks, baseline "
              f"{'/'.join(str(baseline[k]) for k in counts)}, {wall:.0f} s", flush=True)

head = ("set", "level", "pl", "outcome", "ticks", "frames", *counts, "check")
widths = [max(len(h), *(len(r[i]) for r in rows)) if rows else len(h) for i, h in enumerate(head)]
print()
print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
for r in rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
outcomes = {}
for r in rows:
    outcomes[r[3]] = outcomes.get(r[3], 0) + 1
print(f"\n{len(rows)} levels played to their end ({', '.join(f'{n} {o}' for o, n in sorted(outcomes.items()))}); "
      f"logs in {logs}")
if failures:
    print(f"soak: {len(failures)} failure(s)")
    for f in failures:
        print("  -", f)
    sys.exit(1)
print("soak: clean (every level back at the baseline counts)")
PY
fi

exec python3 - "$HARNESS" "$LEVELS" "$LOGS" <<'PY'
import json, os, subprocess, sys, time

harness, levels, logs = sys.argv[1], int(sys.argv[2]), sys.argv[3]
frames = int(os.environ.get("SOAK_FRAMES", "2500"))
chain = int(os.environ.get("SOAK_CHAIN", "12"))
render_frames = int(os.environ.get("SOAK_RENDER_FRAMES", "600"))
tries = 6             # seeds tried per sampled level before its advance goes unchecked
run_timeout = int(os.environ.get("SOAK_RUN_TIMEOUT", "900"))   # seconds per harness run
period = int(os.environ.get("SOAK_PERIOD", "600"))
win_at = 300          # frame within each period of the long run that wins
last_level = 35
failures = []
run_no = [0]

def win_events(frame):
    # After the 250-tick end sequence (about 210 frames here) the tally waits
    # for a typed key; keys typed during play are flushed when it opens.
    types = [a for d in range(200, 420, 20) for a in ("--event", f"f{frame + d} type x")]
    return ["--event", f"f{frame} down LALT", "--event", f"f{frame + 1} hit V",
            "--event", f"f{frame + 2} up LALT"] + types

def run(tag, level, lset, players, nframes, events, render=False, seed=1, bot=True):
    """One harness run; returns (summary dict or None, problem text or '', wall seconds)."""
    run_no[0] += 1
    base = os.path.join(logs, f"{run_no[0]:03d}-{tag}")
    cmd = [harness, "--state", "1", "--level", str(level), "--set", str(lset),
           "--players", str(players), "--present-ms", "14", "--seed", str(seed),
           "--frames", str(nframes), "--summary", base + ".json"] + events
    cmd += ["--size", "640x480"] if render else ["--no-render"]
    if bot:
        cmd.append("--bot")
    env = dict(os.environ)
    if render:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    t = time.monotonic()
    with open(base + ".log", "w") as err:
        try:
            p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=err, env=env, timeout=run_timeout)
        except subprocess.TimeoutExpired:
            p = None
    wall = time.monotonic() - t
    if p is None:
        return None, f"hung: no end after {run_timeout} s, see {base}.log", wall
    text = open(base + ".log", errors="replace").read()
    problems = []
    for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "ERROR: UndefinedBehaviorSanitizer"):
        if marker in text:
            problems.append(f"sanitizer report ({marker.strip(':')}), see {base}.log")
            break
    if p.returncode != 0:
        problems.append(f"exit status {p.returncode}, see {base}.log")
    summary = None
    try:
        with open(base + ".json") as f:
            summary = json.load(f)
    except (OSError, ValueError):
        problems.append("no summary written")
    if summary:
        reason = summary.get("exit_reason")
        if reason != "frame-limit":
            problems.append(f"exit_reason {reason}: {summary.get('message', '')}")
    return summary, "; ".join(problems), wall

rows = []
def row(kind, level, lset, players, render, s, check, wall):
    s = s or {}
    rows.append((kind, f"{lset}/{level}", str(players), "gl" if render else "-",
                 str(s.get("exit_reason", "?")), str(s.get("game_state", "?")),
                 str(s.get("level_number", "?")), str(s.get("live_entities", "?")),
                 str(s.get("live_textures", "?")), str(s.get("ticks", "?")),
                 str(s.get("frames", "?")), f"{wall:.1f}", check))

def fail(what):
    failures.append(what)
    print("FAIL:", what, flush=True)

# ---- sampled levels -----------------------------------------------------------
for i in range(levels):
    level = 1 + round(i * (last_level - 1) / max(1, levels - 1))
    lset = 1 + i % 2
    players = 1 + (i // 2) % 2
    render = i % 4 == 3
    tag = f"s{lset}-l{level}-p{players}{'-gl' if render else ''}"
    # Software GL is slow: the rendering runs are shorter.
    n = min(frames, render_frames) if render else frames
    win_frame = max(2, n - min(700, max(300, n // 2)))   # room for the level change and some play
    # The bot fires at random and a shell that reaches its own base loses the
    # level, even during the end sequence after the win; such a run is tried
    # again with other seeds so the level advance gets checked.
    for attempt in range(tries):
        seed = i + 1 + 100 * attempt
        s, problem, wall = run(tag, level, lset, players, n, win_events(win_frame), render, seed=seed)
        check = "ok"
        if problem:
            check = problem
            fail(f"{tag} seed {seed}: {problem}")
            break
        if s["game_state"] == 0:
            check = f"seed {seed}: level lost"
            if attempt < tries - 1:
                row("sample", level, lset, players, render, s, check, wall)
                continue
            check += " (advance not checked)"
            break
        expect = level + 1 if level < last_level else 1
        if s["level_number"] != expect or s["game_state"] != 2:
            check = f"expected level {expect} in play, got level {s['level_number']} state {s['game_state']}"
            fail(f"{tag} seed {seed}: {check}")
        break
    row("sample", level, lset, players, render, s, check, wall)
    print(f"  {tag}: {check} ({wall:.1f} s)", flush=True)

unchecked = sum(1 for r in rows if r[-1].endswith("(advance not checked)"))
if levels and unchecked == levels:
    fail("every sampled run was lost before its win: the level advance was never checked")

# ---- long run: win level after level, stop between levels -----------------------
# The bot would sooner or later shoot its own base, which ends the run in the
# main menu; here both players drive away from the base and fire all the time
# (SOAK_CHAIN_BOT=1 lets the bot play instead).
chain_bot = os.environ.get("SOAK_CHAIN_BOT", "") == "1"
chain_keys = ["UP", "RCTRL", "W", "LCTRL"]
chain_events = []
if not chain_bot:
    chain_events += [a for k in chain_keys for a in ("--event", f"f1 down {k}")]
for k in range(chain):
    w = k * period + win_at
    chain_events += win_events(w)
    if not chain_bot:  # let go for the level change, hold again once the next level plays
        chain_events += [a for key in chain_keys for a in ("--event", f"f{w + 3} up {key}")]
        chain_events += [a for key in chain_keys for a in ("--event", f"f{w + 240} down {key}")]
chain_frames = chain * period + win_at   # enough for every scripted win

def between(s, k):
    """True when the run stopped after the k-th win's teardown, before the next load."""
    return s is not None and s["game_state"] in (1, 3) and s["level_number"] == 1 + k

def chain_run(k, stop):
    return run(f"chain-k{k}-f{stop}", 1, 1, 2, stop, chain_events, seed=7, bot=chain_bot)

def stop_between(k, guess):
    """Finds a frame between levels k and k+1 near the guess; returns (frame, summary) or None."""
    for d in (0, -1, 1, -2, 2, -3, 3, 4, -4):
        s, problem, wall = chain_run(k, guess + d)
        if problem:
            fail(f"long run to win {k}, frame {guess + d}: {problem}")
            row(f"chain {k}", 1, 1, 2, False, s, problem, wall)
            return None
        if between(s, k):
            row(f"chain {k}", 1, 1, 2, False, s, f"stop f{guess + d}", wall)
            return guess + d, s
    return None

levels_chain = []
if chain > 0:
    # The first level change: the first frame showing level 2, then on to the
    # teardown frame.
    lo, hi = win_at + 2, period + win_at
    while lo < hi:
        mid = (lo + hi) // 2
        s, problem, _ = chain_run(1, mid)
        if problem:
            fail(f"long run, frame {mid}: {problem}")
            break
        if s["level_number"] >= 2:
            hi = mid
        else:
            lo = mid + 1
    first = None
    for f in range(lo, lo + 40):  # the tally closes on a key typed every 20 frames
        s, problem, wall = chain_run(1, f)
        if problem:
            fail(f"long run, frame {f}: {problem}")
            break
        if between(s, 1):
            row("chain 1", 1, 1, 2, False, s, f"stop f{f}", wall)
            first = (f, s)
            break
    if first is None:
        fail("long run: found no frame between level 1 and level 2")
    else:
        offset = first[0] - win_at   # frames from a win to the teardown frame
        levels_chain.append((1, first[1]))
        depths = sorted({2, max(2, chain // 2), chain} - {1}) if chain >= 2 else []
        for k in depths:
            got = stop_between(k, (k - 1) * period + win_at + offset)
            if got is None:
                fail(f"long run: found no frame between level {k} and level {k + 1}")
                continue
            levels_chain.append((k, got[1]))
        base = levels_chain[0][1]
        for k, s in levels_chain[1:]:
            for key in ("live_entities", "live_textures"):
                if s[key] > base[key]:
                    fail(f"long run: {key} between levels grew from {base[key]} (after level 1) "
                         f"to {s[key]} (after level {k})")
        if base["live_entities"] != 0:
            print(f"note: {base['live_entities']} entities stay alive between levels", flush=True)

# ---- table ------------------------------------------------------------------------------
head = ("run", "set/lvl", "pl", "gfx", "exit", "state", "level", "entities", "textures",
        "ticks", "frames", "wall s", "check")
widths = [max(len(h), *(len(r[i]) for r in rows)) if rows else len(h) for i, h in enumerate(head)]
print()
print("  ".join(h.ljust(w) for h, w in zip(head, widths)))
for r in rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
total_wall = sum(float(r[11]) for r in rows)
print(f"\n{run_no[0]} harness runs ({len(rows)} in the table), {total_wall:.0f} s in the table; logs in {logs}")
if failures:
    print(f"soak: {len(failures)} failure(s)")
    for f in failures:
        print("  -", f)
    sys.exit(1)
print("soak: clean")
PY
