#!/usr/bin/env bash
# Records a reference set of traces with a given harness, for byte comparison
# before and after a change that must keep the game as it is:
#   bash scripts/reference_traces.sh HARNESS OUTDIR [DATA_DIR]
# then: for f in OLD/*.trace; do cmp "$f" NEW/$(basename "$f"); done
# (and the same for OLD/shots/*.png).
# DATA_DIR (default build/data): give both runs the same copy, so that level data
# changed in between does not disturb the comparison. Two runs at a time.
set -uo pipefail
h=$1; out=$2; data=${3:-build/data}
mkdir -p "$out"
run() {  # name, args...
  local name=$1; shift
  "$h" --data "$data" --trace "$out/$name.trace" "$@" > "$out/$name.json" 2> "$out/$name.err"
}
common=(--no-render --bot --frames 0)
jobs=(
  "s1l1p1|${common[*]} --state 1 --set 1 --level 1 --players 1 --one-level --seed 1"
  "s1l5p2|${common[*]} --state 1 --set 1 --level 5 --players 2 --one-level --seed 2 --time 90000"
  "s1l10p1|${common[*]} --state 1 --set 1 --level 10 --players 1 --one-level --seed 3 --time 90000"
  "s1l20p2|${common[*]} --state 1 --set 1 --level 20 --players 2 --one-level --seed 4 --time 90000"
  "s1l35p1|${common[*]} --state 1 --set 1 --level 35 --players 1 --one-level --seed 5 --time 90000"
  "s2l1p2|${common[*]} --state 1 --set 2 --level 1 --players 2 --one-level --seed 6"
  "s2l5p1|${common[*]} --state 1 --set 2 --level 5 --players 1 --one-level --seed 7 --time 90000"
  "s2l10p2|${common[*]} --state 1 --set 2 --level 10 --players 2 --one-level --seed 8 --time 90000"
  "s2l20p1|${common[*]} --state 1 --set 2 --level 20 --players 1 --one-level --seed 9 --time 90000"
  "s2l35p2|${common[*]} --state 1 --set 2 --level 35 --players 2 --one-level --seed 10 --time 90000"
  "s1l1p2lv|${common[*]} --state 1 --set 1 --level 1 --players 2 --levels 2 --seed 11 --time 240000"
)
i=0
for j in "${jobs[@]}"; do
  name=${j%%|*}; args=${j#*|}
  # shellcheck disable=SC2086
  run "$name" $args &
  i=$((i+1)); (( i % 2 == 0 )) && wait
done
wait
# Menus: main menu -> options (size, mode, view, volumes, Esc) -> new game -> classic -> one
# player; in play the pause menu, its options (view mode, volumes), continue, pause again,
# quit to the main menu, then exit.
cat > "$out/menus.script" <<'S'
t300 hit down
t600 hit enter
t900 hit right
t1200 hit down
t1400 hit right
t1600 hit down
t1800 hit right
t2000 hit down
t2200 hit right
t2400 hit esc
t4000 hit enter
t4500 hit enter
t5000 hit enter
t9000 down up
t9500 hit rctrl
t9900 up up
t12000 hit esc
t12500 hit down
t12800 hit enter
t13500 hit right
t13800 hit down
t14000 hit right
t14300 hit down
t14500 hit left
t14800 hit esc
t16000 down left
t16800 up left
t18000 hit esc
t18500 hit enter
t21000 hit f2
t21500 hit f5
t22000 hit f7
t22500 hit f1
t24000 hit esc
t24400 hit down
t24600 hit down
t24800 hit enter
t27000 hit enter
t29000 hit esc
S
"$h" --data "$data" --trace "$out/menus.trace" --no-render --frames 0 --state 0 --seed 12 \
  --script "$out/menus.script" --time 40000 > "$out/menus.json" 2> "$out/menus.err"
# The same with rendering and screenshots of a few frames (pictures compared too).
"$h" --data "$data" --trace "$out/menus_r.trace" --frames 0 --state 0 --seed 12 --present-ms 16 \
  --script "$out/menus.script" --time 30000 --shots "$out/shots" --shot-every 150 > "$out/menus_r.json" 2> "$out/menus_r.err"
ls "$out"/*.trace | wc -l
