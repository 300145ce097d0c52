#!/usr/bin/env bash
# Plays every level of both sets with the harness bot and tables how it went:
# per level the wins of N seeds for one and for two players, the median length
# of its runs, the share of the enemies' time spent in the lower half of the
# field (one player, the first two seeds), and its largest overlap with another
# map of its set; then per set the rank correlation between level number and
# one-player wins.
#   bench/levels.sh [BUILD_DIR]
# Environment: SEEDS (default 12), LEVELS (default 1..35), SETS (default "1 2"),
# PLAYERS (default "1 2"), OUT (also keep the raw runs there).
# A run still going after 15 virtual minutes counts as not won. Two runs at a
# time. The maps played are those of BUILD_DIR/data: the script stops if they
# differ from content/levels (build first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-build}
seeds=${SEEDS:-12}
levels=${LEVELS:-$(seq -s ' ' 1 35)}
sets=${SETS:-"1 2"}
players=${PLAYERS:-"1 2"}
harness="$build/bin/ironfold-harness"
mapc="$build/bin/ironfold-mapc"
for tool in "$harness" "$mapc"; do
  [ -x "$tool" ] || { echo "no $tool (build it first)" >&2; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ifold_levels.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

names=([1]=classic [2]=extended)
for set in $sets; do
  for lv in $levels; do
    src="$root/content/levels/${names[$set]}/level$lv.txt"
    "$mapc" compile "$src" "$tmp/check.map" >/dev/null
    cmp -s "$tmp/check.map" "$build/data/level/${names[$set]}/level$lv.map" ||
      { echo "$build/data holds another ${names[$set]} level $lv than $src: build first" >&2; exit 1; }
  done
done

for set in $sets; do
  for lv in $levels; do
    for p in $players; do
      for s in $(seq 1 "$seeds"); do echo "$set $lv $p $s"; done
    done
  done
done >"$tmp/jobs"

export harness
xargs -P2 -L1 bash -c '
  line=$("$harness" --no-render --bot --state 1 --set "$0" --level "$1" --players "$2" \
         --one-level --frames 0 --time 900000 --seed "$3" | tail -n 1)
  won=$(sed -n "s/.*\"level_won\": \([0-9]*\).*/\1/p" <<<"$line")
  reason=$(sed -n "s/.*\"exit_reason\": \"\([^\"]*\)\".*/\1/p" <<<"$line")
  ticks=$(grep -o "\"ticks\": [0-9]*" <<<"$line" | head -n 1 | cut -d" " -f2)
  [ -n "$won" ] && [ -n "$ticks" ] || { echo "set $0 level $1 players $2 seed $3: no summary: $line" >&2; exit 255; }
  [ "$reason" = level-end ] || won=0
  echo "$0 $1 $2 $3 $won $ticks"
' <"$tmp/jobs" >"$tmp/runs"

# Where the enemies drive: every tenth tick of two one-player runs per level.
for set in $sets; do
  for lv in $levels; do
    for s in 1 2; do echo "$set $lv $s"; done
  done
done | xargs -P2 -L1 bash -c '
  trace="$1/trace_$2_$3_$4.jsonl"
  "$harness" --no-render --bot --state 1 --set "$2" --level "$3" --players 1 --one-level --frames 0 \
    --time 900000 --seed "$4" --trace "$trace" --trace-every 10 >/dev/null
  echo "$2 $3 $4 $(python3 "$0" lower "$trace")"
  rm -f "$trace"
' "$here/levels_stats.py" "$tmp" >"$tmp/lower"

[ -z "${OUT:-}" ] || cp "$tmp/runs" "$OUT"
echo "bot runs: $seeds seeds per level and player count; lengths in game seconds"
python3 "$here/levels_stats.py" table "$tmp/runs" "$root/content/levels" "$tmp/lower"
