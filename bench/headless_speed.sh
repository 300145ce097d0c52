#!/usr/bin/env bash
# Headless simulation speed of a bot-played level: virtual seconds per wall
# second and per CPU second, per seed and the median over the seeds.
#   bench/headless_speed.sh [BUILD_DIR] [SEEDS] [TIME_MS]
# e.g. bench/headless_speed.sh build "1 2 3 4 5" 120000
# TIME_MS caps each run's virtual time (0: play until the level ends).
set -euo pipefail
build=${1:-build}
seeds=${2:-"1 2 3 4 5"}
time_ms=${3:-120000}
harness="$build/bin/ironfold-harness"
[ -x "$harness" ] || { echo "no harness at $harness (build it first)" >&2; exit 1; }
limit=()
[ "$time_ms" != 0 ] && limit=(--time "$time_ms")
rows=""
for s in $seeds; do
  line=$("$harness" --no-render --bot --state 1 --level 1 --players 2 --one-level --frames 0 \
         --seed "$s" "${limit[@]}" | tail -n 1)
  v=$(sed -n 's/.*"virtual_ms": \([0-9]*\).*/\1/p' <<<"$line")
  w=$(sed -n 's/.*"wall_ms": \([0-9]*\).*/\1/p' <<<"$line")
  c=$(sed -n 's/.*"cpu_ms": \([0-9]*\).*/\1/p' <<<"$line")
  r=$(sed -n 's/.*"exit_reason": "\([^"]*\)".*/\1/p' <<<"$line")
  [ -n "$v" ] && [ -n "$w" ] && [ -n "$c" ] || { echo "seed $s: no summary: $line" >&2; exit 1; }
  awk -v s="$s" -v v="$v" -v w="$w" -v c="$c" -v r="$r" 'BEGIN {
    printf "seed %-4s virtual %8.1f s  wall %7d ms  cpu %7d ms  %7.1fx per wall s  %7.1fx per cpu s  (%s)\n",
           s, v / 1000, w, c, v / (w > 0 ? w : 1), v / (c > 0 ? c : 1), r }'
  rows+="$v $w $c"$'\n'
done
printf '%s' "$rows" | awk '
  { vw[NR] = $1 / ($2 > 0 ? $2 : 1); vc[NR] = $1 / ($3 > 0 ? $3 : 1) }
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END { printf "median over %d seeds: %.1fx real time per wall second, %.1fx per CPU second\n", NR, median(vw, NR), median(vc, NR) }'
