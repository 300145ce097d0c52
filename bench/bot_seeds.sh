#!/usr/bin/env bash
# How the harness bot fares on one level over many seeds, two runs at a time:
# each seed is classified as won, base lost, lives lost or unfinished (still
# going after 15 virtual minutes), from the run's summary line.
#   bench/bot_seeds.sh [BUILD_DIR] [FIRST_SEED] [LAST_SEED] [LEVEL] [SET] [PLAYERS]
# e.g. bench/bot_seeds.sh build 1 60 1 1 1    (classic level 1, one player)
# Prints one line per seed, then the counts.
set -euo pipefail
build=${1:-build}
first=${2:-1}
last=${3:-60}
level=${4:-1}
set=${5:-1}
players=${6:-1}
harness="$build/bin/ironfold-harness"
[ -x "$harness" ] || { echo "no harness at $harness (build it first)" >&2; exit 1; }
out=$(mktemp -d "${TMPDIR:-/tmp}/ifold_bot_seeds.XXXXXX")
trap 'rm -rf "$out"' EXIT
export harness level set players out
seq "$first" "$last" | xargs -P2 -I{} bash -c '
  line=$("$harness" --no-render --bot --state 1 --level "$level" --set "$set" --players "$players" \
         --one-level --frames 0 --time 900000 --seed {} | tail -n 1)
  won=$(sed -n "s/.*\"level_won\": \([0-9]*\).*/\1/p" <<<"$line")
  reason=$(sed -n "s/.*\"exit_reason\": \"\([^\"]*\)\".*/\1/p" <<<"$line")
  lives=$(sed -n "s/.*\"lives\": \[\([0-9-]*\), \([0-9-]*\)\].*/\1 \2/p" <<<"$line")
  kills=$(sed -n "s/.*\"level_kills\": \([0-9]*\).*/\1/p" <<<"$line")
  ticks=$(sed -n "s/.*\"ticks\": \([0-9]*\).*/\1/p" <<<"$line")
  if [ -z "$won" ]; then c=error
  elif [ "$reason" != level-end ]; then c=unfinished
  elif [ "$won" = 1 ]; then c=won
  else
    read -r l1 l2 <<<"$lives"
    if [ "$l1" -le 0 ] && { [ "$players" = 1 ] || [ "$l2" -le 0 ]; }; then c=lives-lost; else c=base-lost; fi
  fi
  echo "{} $c kills=$kills ticks=$ticks" >"$out/{}"
'
for s in $(seq "$first" "$last"); do cat "$out/$s"; done
n=$((last - first + 1))
for c in won base-lost lives-lost unfinished error; do
  k=$(cat "$out"/* | awk -v c="$c" '$2 == c' | wc -l)
  [ "$k" = 0 ] && [ "$c" != won ] && continue
  printf '%s %d of %d\n' "$c" "$k" "$n"
done
