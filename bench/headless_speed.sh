#!/usr/bin/env bash
# Headless simulation speed of the game: level 1 with two players, replayed
# from the keys the harness bot once gave (bench/replays/), so the figure
# measures the game and not the bot. Virtual seconds per wall second and per
# CPU second, per seed and the median over the seeds.
#   bench/headless_speed.sh [BUILD_DIR] [SEEDS] [TIME_MS]
# e.g. bench/headless_speed.sh build "1 2 3 4 5" 120000
# TIME_MS caps each run's virtual time (0: play until the level ends).
#
#   bench/headless_speed.sh --record [BUILD_DIR] [SEEDS]
# has the bot play each seed's level to its end again and keeps its keys. A
# change to the game or to level 1 makes the old keys play another game: a
# replay that strays from its record says so (on stderr) and wants recording.
set -euo pipefail
record=0
if [ "${1:-}" = --record ]; then record=1; shift; fi
build=${1:-build}
seeds=${2:-"1 2 3 4 5"}
time_ms=${3:-120000}
harness="$build/bin/ironfold-harness"
replays="$(cd "$(dirname "$0")" && pwd)/replays"
[ -x "$harness" ] || { echo "no harness at $harness (build it first)" >&2; exit 1; }
level=(--no-render --state 1 --level 1 --players 2 --one-level --frames 0)
# The first value of a key in a summary line.
field() {
  awk -v k="\"$1\": " '{ i = index($0, k); if (!i) exit
    s = substr($0, i + length(k)); sub(/^"/, "", s); match(s, /^[^",}]*/); print substr(s, 1, RLENGTH) }' <<<"$2"
}
keys_of() { echo "$replays/level1_2p_seed$1.keys"; }

if [ "$record" = 1 ]; then
  mkdir -p "$replays"
  for s in $seeds; do
    f=$(keys_of "$s")
    line=$("$harness" "${level[@]}" --bot --time 900000 --seed "$s" --record-keys "$f" | tail -n 1)
    r=$(field exit_reason "$line")
    [ "$r" = level-end ] || { echo "seed $s: the bot's level did not end ($r): $line" >&2; exit 1; }
    echo "# recorded: ticks $(field ticks "$line") virtual_ms $(field virtual_ms "$line")" >>"$f"
    echo "seed $s: $(grep -c '^f' "$f") key events, $(field ticks "$line") ticks -> $f"
  done
  exit 0
fi

# A replay that strays from its record could run for ever: 15 virtual minutes at most.
limit=(--time "$time_ms")
[ "$time_ms" = 0 ] && limit=(--time 900000)
rows=""
for s in $seeds; do
  f=$(keys_of "$s")
  [ -f "$f" ] || { echo "seed $s: no recorded keys in $f (make them: $0 --record $build \"$s\")" >&2; exit 1; }
  line=$("$harness" "${level[@]}" --script "$f" --seed "$s" "${limit[@]}" | tail -n 1)
  v=$(field virtual_ms "$line")
  w=$(field wall_ms "$line")
  c=$(field cpu_ms "$line")
  r=$(field exit_reason "$line")
  [ -n "$v" ] && [ -n "$w" ] && [ -n "$c" ] || { echo "seed $s: no summary: $line" >&2; exit 1; }
  # The recorded level ends within the cap: the replay must end with it, at the same tick.
  rec_ticks="" rec_ms=""
  read -r rec_ticks rec_ms < <(sed -n 's/^# recorded: ticks \([0-9]*\) virtual_ms \([0-9]*\)$/\1 \2/p' "$f") || true
  if [ -n "$rec_ms" ] && { [ "$time_ms" = 0 ] || [ "$rec_ms" -le "$time_ms" ]; } &&
     { [ "$r" != level-end ] || [ "$(field ticks "$line")" != "$rec_ticks" ]; }; then
    echo "seed $s: the replay strays from its record ($r after $(field ticks "$line") ticks, recorded:" \
         "level-end after $rec_ticks): the game changed; record again with $0 --record" >&2
  fi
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
