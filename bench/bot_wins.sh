#!/usr/bin/env bash
# How well the harness bot plays: wins out of N seeds per level, set and player
# count, each run one level from its start card to its end (headless).
#   bench/bot_wins.sh [BUILD_DIR] [LEVELS] [SEEDS] [PLAYERS] [SETS]
# e.g. bench/bot_wins.sh build "1 5 10 20" "1 2 3 4 5 6 7 8 9 10" "1 2" "1 2"
# A run that has not ended after 15 virtual minutes counts as not won.
set -euo pipefail
build=${1:-build}
levels=${2:-"1 5 10 20"}
seeds=${3:-"1 2 3 4 5 6 7 8 9 10"}
players=${4:-"1 2"}
sets=${5:-"1 2"}
harness="$build/bin/ironfold-harness"
[ -x "$harness" ] || { echo "no harness at $harness (build it first)" >&2; exit 1; }
n=$(wc -w <<<"$seeds")
printf '%-8s %-6s %-8s %s\n' set level players "wins of $n (seeds won)"
for set in $sets; do
  for p in $players; do
    for lv in $levels; do
      wins=0
      won=""
      for s in $seeds; do
        line=$("$harness" --no-render --bot --state 1 --level "$lv" --set "$set" --players "$p" \
               --one-level --frames 0 --time 900000 --seed "$s" | tail -n 1)
        w=$(sed -n 's/.*"level_won": \([0-9]*\).*/\1/p' <<<"$line")
        [ -n "$w" ] || { echo "set $set level $lv players $p seed $s: no summary: $line" >&2; exit 1; }
        if [ "$w" = 1 ]; then wins=$((wins + 1)); won+="$s "; fi
      done
      printf '%-8s %-6s %-8s %d (%s)\n' "$set" "$lv" "$p" "$wins" "${won% }"
    done
  done
done
