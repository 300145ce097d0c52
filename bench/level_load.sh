#!/usr/bin/env bash
# Start-up and one level load, headless: the harness stopped 10 virtual ms
# into level 1 (two players, seed 1), its wall and CPU milliseconds (both
# threads) as the median of RUNS runs per build. Several builds are run in
# turn, run after run, so that they meet the same load on the machine.
#   bench/level_load.sh [RUNS] BUILD_DIR...
# e.g. bench/level_load.sh 9 build /path/to/other/build
set -euo pipefail
runs=9
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then runs=$1; shift; fi
[ $# -gt 0 ] || set -- build
for b in "$@"; do
  [ -x "$b/bin/ironfold-harness" ] || { echo "no harness at $b/bin/ironfold-harness (build it first)" >&2; exit 1; }
done
declare -A wall cpu
for ((i = 0; i < runs; i++)); do
  for b in "$@"; do
    line=$("$b/bin/ironfold-harness" --no-render --bot --state 1 --level 1 --players 2 --one-level --frames 0 \
           --seed 1 --time 10 | tail -n 1)
    w=$(sed -n 's/.*"wall_ms": \([0-9]*\).*/\1/p' <<<"$line")
    c=$(sed -n 's/.*"cpu_ms": \([0-9]*\).*/\1/p' <<<"$line")
    [ -n "$w" ] && [ -n "$c" ] || { echo "$b: no summary: $line" >&2; exit 1; }
    wall[$b]+="$w "
    cpu[$b]+="$c "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for b in "$@"; do
  printf '%-40s start-up + level load: wall %5s ms  cpu %5s ms  (median of %d)\n' "$b" "$(median "${wall[$b]}")" \
         "$(median "${cpu[$b]}")" "$runs"
done
