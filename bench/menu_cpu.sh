#!/usr/bin/env bash
# What the idle menus cost: the real game in an 800x600 window under Xvfb, left
# on the main menu, on the main menu while another window has the keyboard
# focus, and on the pause menu (a level started, Esc), and the share of one
# core it used there (utime + stime from /proc/PID/stat) over SECONDS each. Several builds are measured in turn in the same run, so that
# their figures can be set side by side:
#   bash bench/menu_cpu.sh [-s SECONDS] [-o SHOT_DIR] BIN [BIN...]
# Each BIN runs in a folder of its own that shows BIN's ../data through links
# (so that a default "config.cfg" is written there, not in the data tree).
# With -o, a screenshot of each menu is kept as SHOT_DIR/<n>_main.png and
# SHOT_DIR/<n>_pause.png (n: the BIN's place on the command line, from 1).
# With -f the game starts with its frame counter shown ("ShowFPS=1"), so that
# the screenshots tell the frame rate the figures were taken at.
# Needs xvfb-run, xdotool, python3-xlib and ImageMagick's import.
set -euo pipefail
seconds=20
shots=""
fps=0
while getopts "s:o:f" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    o) shots=$OPTARG ;;
    f) fps=1 ;;
    *) echo "usage: $0 [-s SECONDS] [-o SHOT_DIR] [-f] BIN [BIN...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-s SECONDS] [-o SHOT_DIR] [-f] BIN [BIN...]" >&2; exit 2; }
[ -n "$shots" ] && mkdir -p "$shots" && shots=$(realpath "$shots")

if [ -z "${IFOLD_MENU_CPU_INNER:-}" ]; then
  # One X server for the whole run.
  export IFOLD_MENU_CPU_INNER=1
  args=(-s "$seconds")
  [ -n "$shots" ] && args+=(-o "$shots")
  [ "$fps" = 1 ] && args+=(-f)
  bins=()
  for b in "$@"; do bins+=("$(realpath "$b")"); done
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "${args[@]}" "${bins[@]}"
fi

here=$(cd "$(dirname "$0")" && pwd)
ticks=$(getconf CLK_TCK)
cpu_ticks() {  # utime + stime of a process, in clock ticks
  # The command name may hold spaces: fields are counted after its ')'.
  sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'
}
# CPU share of PID over $seconds, as a percentage of one core.
measure() {
  local pid=$1 c0 c1 t0 t1
  c0=$(cpu_ticks "$pid"); t0=$(date +%s%N)
  sleep "$seconds"
  c1=$(cpu_ticks "$pid"); t1=$(date +%s%N)
  awk -v c="$((c1 - c0))" -v hz="$ticks" -v ns="$((t1 - t0))" \
    'BEGIN { printf "%.1f", 100.0 * (c / hz) / (ns / 1e9) }'
}
key() {  # the game's window has the focus (no window manager here)
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  xdotool key --delay 80 "$@"
}

n=0
for bin in "$@"; do
  n=$((n + 1))
  data=$(cd "$(dirname "$bin")/../data" && pwd)
  work=$(mktemp -d)
  (
    cd "$work"
    for e in "$data"/*; do [ "$(basename "$e")" = config.cfg ] || ln -s "$e" .; done
    [ "$fps" = 1 ] && printf 'WightScr=0800\r\nHighScr=0600\r\nColorbits=32\r\nFullScr=2\r\nVmode=2\r\nAntialias=0\r\nDot3=1\r\nSvol=20\r\nMvol=20\r\nShowhelp=1\r\nShowFPS=1\r\n' > config.cfg
    exec "$bin" > game.log 2>&1
  ) &
  pid=$!
  wid=""
  for _ in $(seq 1 300); do
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do wid=$w; done
    [ -n "$wid" ] && break
    sleep 0.1
  done
  # The game runs in a subshell that exec'd it: the pid is the game's.
  [ -n "$wid" ] || { echo "$bin: no window"; cat "$work/game.log"; kill "$pid" 2>/dev/null; exit 1; }
  xdotool windowfocus "$wid" 2>/dev/null || true
  sleep 3  # the main menu settles (music decoded, first frames)
  main=$(measure "$pid")
  [ -n "$shots" ] && import -window "$wid" "$shots/${n}_main.png"
  # Another window takes the focus for a while, then gives it back.
  /usr/bin/python3 "$here/../scripts/x11_focus.py" "$wid" "$((seconds + 2))" &
  focus_pid=$!
  sleep 1
  unfocused=$(measure "$pid")
  wait "$focus_pid" || echo "x11_focus.py failed: the unfocused figure is not one" >&2
  sleep 1
  # New game, the first set, one player: the first level loads and its card shows.
  key Return; sleep 1.5
  key Return; sleep 1.5
  key Return; sleep 8
  key Escape; sleep 3
  pause=$(measure "$pid")
  [ -n "$shots" ] && import -window "$wid" "$shots/${n}_pause.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
  printf '%s\n  main menu  800x600: %5s %% of one core over %s s\n  main menu, focus elsewhere: %5s %%\n  pause menu 800x600: %5s %% of one core over %s s\n' \
    "$bin" "$main" "$seconds" "$unfocused" "$pause" "$seconds"
done
