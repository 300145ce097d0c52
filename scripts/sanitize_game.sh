#!/usr/bin/env bash
# The real game (SDL backend) built with the address and undefined-behaviour
# sanitizers, driven like a player on a private Xvfb: the menus, three levels
# (each won with the developer key, Left Alt+V, after some play), the pause
# menu's quit, a display restart from the options (a new size, Apply) and a
# quit from the main menu. Sound plays through SDL's dummy audio driver, so the
# mixer's callback thread runs. Any sanitizer report, a crash, a hang or a
# status other than 0 fails. Screenshots of every step stay in the log folder.
#   scripts/sanitize_game.sh [builddir]     (default build-asan; built if needed)
# Any sanitizer build will do: scripts/tsan.sh runs it in build-tsan.
# Leak checking is off: the software GL driver's own allocations need the slow
# unwinder to be told apart, which deadlocks in its JIT (see sanitize.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-$ROOT/build-asan}
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DIFOLD_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$BUILD" -j2 --target ironfold || exit 1
BIN=$BUILD/bin/ironfold
DATA=$BUILD/data
[ -d "$DATA/level" ] || DATA=$ROOT/build/data   # the data tree does not depend on the sanitizers
[ -d "$DATA/level" ] || { echo "sanitize_game.sh: no data tree (build the normal build first)" >&2; exit 2; }
DATA=$(cd "$DATA" && pwd)

LOG=${SANITIZE_GAME_LOGS:-$(mktemp -d /tmp/ironfold-sangame.XXXXXX)}
mkdir -p "$LOG"
WORK=$(mktemp -d)
XPID="" GPID="" DISP=""
cleanup() {
  [ -n "$GPID" ] && kill -9 "$GPID" 2>/dev/null
  if [ -n "$XPID" ]; then
    kill -9 "$XPID" 2>/dev/null
    wait "$XPID" 2>/dev/null
    rm -f "/tmp/.X${DISP#:}-lock" "/tmp/.X11-unix/X${DISP#:}"
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
for e in "$DATA"/*; do [ "$(basename "$e")" = config.cfg ] || ln -s "$e" "$WORK/"; done
cd "$WORK"

fail() {
  echo "FAIL: $*"
  grep -E -A30 "ERROR: AddressSanitizer|runtime error|ERROR: UndefinedBehaviorSanitizer" "$LOG/game.log" | head -60
  tail -5 "$LOG/game.log"
  echo "logs and screenshots in $LOG"
  exit 1
}
step=0
shot() {  # name
  step=$((step + 1))
  DISPLAY=$DISP import -window root "$LOG/$(printf %02d $step)-$1.png" 2>/dev/null
}
press() {  # key names; the pointer over the window gives it the keyboard
  DISPLAY=$DISP xdotool mousemove 400 300 2>/dev/null
  DISPLAY=$DISP xdotool key --delay 120 "$@" 2>/dev/null
}
alive() { kill -0 "$GPID" 2>/dev/null || fail "the game ended early (step $step)"; }
game_window() {  # the game's mapped window, or nothing
  local w
  for w in $(DISPLAY=$DISP xdotool search --onlyvisible --name '^Ironfold' 2>/dev/null); do echo "$w"; return; done
}
wait_window() {
  local i
  for i in $(seq 1 300); do
    [ -n "$(game_window)" ] && return 0
    alive
    sleep 0.1
  done
  fail "no game window"
}
geometry() { DISPLAY=$DISP xdotool getwindowgeometry "$(game_window)" 2>/dev/null | awk '/Geometry/ {print $2}'; }

for n in $(seq 160 400); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XPID=$! DISP=":$n"
  for i in $(seq 1 100); do
    DISPLAY=$DISP xdotool getdisplaygeometry >/dev/null 2>&1 && break 2
    sleep 0.05
  done
  kill -9 "$XPID" 2>/dev/null; wait "$XPID" 2>/dev/null; XPID=""
done
[ -n "$XPID" ] || fail "no Xvfb could start"

export ASAN_OPTIONS="halt_on_error=1:print_stacktrace=1:detect_stack_use_after_return=1:check_initialization_order=1:detect_leaks=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1"
t0=$(date +%s)
DISPLAY=$DISP SDL_AUDIODRIVER=dummy "$BIN" >"$LOG/game.log" 2>&1 &
GPID=$!
wait_window
sleep 4   # the menu loop is up (a close or key in the first seconds is not at issue here)
shot menu
size0=$(geometry)

# Main menu -> mission (set 1) -> players (one) -> level 1.
press Return; sleep 2; shot mission
press Return; sleep 2; shot players
press Return; sleep 6; alive; shot level1-card
for level in 1 2 3; do
  # Some play: the player drives and fires, enemies come on.
  DISPLAY=$DISP xdotool keydown Up keydown Control_R 2>/dev/null
  sleep 3
  DISPLAY=$DISP xdotool keyup Up keyup Control_R 2>/dev/null
  alive; shot "level$level-play"
  # The developer-key win, the end sequence, then the tally waits for a key.
  # Left Alt must still be down at the tick that sees the V.
  DISPLAY=$DISP xdotool keydown Alt_L sleep 0.4 key --delay 200 v sleep 0.4 keyup Alt_L 2>/dev/null
  sleep 7; alive; shot "level$level-tally"
  press space; sleep 6; alive; shot "after-level$level"
done
# Level 4 is on: pause menu, quit the level (item 3) -> main menu.
press Escape; sleep 2; shot pause
press Down Down Return; sleep 10; alive; shot menu-again
# Options: a new size (item 1, Right), then Apply (item 7): the display restarts.
press Down; sleep 1; press Return; sleep 6; alive; shot options
press Right; sleep 1.5
press Down Down Down Down Down Down; sleep 1.5; shot options-apply
press Return; sleep 8; alive
wait_window
size1=$(geometry)
shot after-restart
[ "$size1" != "$size0" ] || fail "the window is still $size0 after the display restart"
# Quit from the main menu (Esc).
sleep 2
press Escape
for i in $(seq 1 200); do kill -0 "$GPID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$GPID" 2>/dev/null; then fail "still running 20 s after Esc in the main menu"; fi
wait "$GPID"; status=$?; GPID=""
if grep -qE "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error|ERROR: UndefinedBehaviorSanitizer|ThreadSanitizer" "$LOG/game.log"; then
  fail "sanitizer report"
fi
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "WightScr=$(echo "$size1" | cut -dx -f1)" config.cfg 2>/dev/null || echo "note: config.cfg does not hold the new width ($size1)"
echo "sanitize_game.sh: clean: menus, three levels, pause quit, display restart $size0 -> $size1, quit;" \
     "status 0 in $(( $(date +%s) - t0 )) s; screenshots in $LOG"
