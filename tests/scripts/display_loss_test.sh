#!/usr/bin/env bash
# The real game loses its X server: a private Xvfb on its own display number is
# killed under the running game after a random short delay, in several states
# (starting up, the main menu, the display restart, the level's start card,
# play, the tally). Each time the game must end within a second, with status 1
# and a message, never hang or crash. Then SIGTERM, in the menu, on the start card
# and in play, SIGHUP and SIGINT must end it within two seconds as well, with
# the status 128 + the signal's number. Its window destroyed by another program
# ends it with status 1 and a line in its own words; a stderr whose reader has
# gone costs only the notes.
#   display_loss_test.sh GAME_BINARY DATA_DIR [RUNS]
set -uo pipefail
BIN=$1
DATA=$2
RUNS=${3:-12}
WORK=$(mktemp -d)
XPID=""
GPID=""
cleanup() {
  [ -n "$GPID" ] && kill -9 "$GPID" 2>/dev/null
  stop_x
  rm -rf "$WORK"
}
trap cleanup EXIT
for e in "$DATA"/*; do ln -s "$(cd "$(dirname "$e")" && pwd)/$(basename "$e")" "$WORK/"; done
cd "$WORK"

fail() { echo "FAIL: $*"; [ -f game.log ] && sed 's/^/  game: /' game.log; exit 1; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# A display number nobody uses, and its own Xvfb.
start_x() {
  local n
  for n in $(seq 150 400); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XPID=$!
    DISP=":$n"
    local i
    for i in $(seq 1 100); do
      DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1 && return 0  # accepting clients
      kill -0 "$XPID" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$XPID" 2>/dev/null; wait "$XPID" 2>/dev/null; XPID=""
  done
  fail "no Xvfb could start"
}

stop_x() {
  [ -n "$XPID" ] || return 0
  kill -9 "$XPID" 2>/dev/null
  wait "$XPID" 2>/dev/null
  rm -f "/tmp/.X${DISP#:}-lock" "/tmp/.X11-unix/X${DISP#:}"
  XPID=""
}

wait_window() {  # up to 20 s
  local i
  for i in $(seq 1 200); do
    DISPLAY=$DISP xdotool search --name '^Ironfold' >/dev/null 2>&1 && return 0
    kill -0 "$GPID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

press() {  # key names; the pointer over the window gives it the keyboard
  DISPLAY=$DISP xdotool mousemove 400 300 2>/dev/null
  DISPLAY=$DISP xdotool key --delay 60 "$@" 2>/dev/null
}

# New game, classic campaign, one player: the level's start card.
start_level() { press Return Return Return; }

# Waits for the game to end, at most $3 ms after $1, or fails.
await_end() {
  local since=$1 what=$2 i
  for i in $(seq 1 250); do  # 5 s, to measure; over 2 s fails below
    kill -0 "$GPID" 2>/dev/null || break
    sleep 0.02
  done
  local t=$(( $(now_ms) - since ))
  if kill -0 "$GPID" 2>/dev/null; then
    kill -9 "$GPID"; wait "$GPID" 2>/dev/null; GPID=""
    fail "$what: still running 5 s later"
  fi
  wait "$GPID"; STATUS=$?; GPID=""
  [ "$t" -le "$3" ] || fail "$what: took $t ms to end"
  ELAPSED=$t
}

worst=0
worst_term=0
states=(startup menu restart card play tally)
for run in $(seq 1 "$RUNS"); do
  state=${states[$(( (run - 1) % ${#states[@]} ))]}
  delay=$(awk -v s=$RANDOM 'BEGIN { srand(s); printf "%.2f", rand() * 0.6 }')
  start_x
  rm -f config.cfg
  DISPLAY=$DISP "$BIN" >game.log 2>&1 &
  GPID=$!
  case $state in
    startup) sleep "$delay" ;;
    menu) wait_window || fail "run $run: no window"; sleep "$delay" ;;
    restart)  # the display closes and opens again, over and over
      wait_window || fail "run $run: no window"
      end=$(( $(now_ms) + 300 + $(awk -v d="$delay" 'BEGIN { printf "%d", d * 1000 }') ))
      while [ "$(now_ms)" -lt "$end" ]; do press o; done ;;
    card)  # the level's start card, shown for 2.5 s after loading
      wait_window || fail "run $run: no window"
      start_level; sleep "$(awk -v d="$delay" 'BEGIN { print d + 0.3 }')" ;;
    play)
      wait_window || fail "run $run: no window"
      start_level; sleep "$(awk -v d="$delay" 'BEGIN { print d + 4 }')" ;;
    tally)  # the developer-key win, the victory banner, then the tally
      wait_window || fail "run $run: no window"
      start_level; sleep 4
      DISPLAY=$DISP xdotool keydown alt+v 2>/dev/null; sleep 0.3; DISPLAY=$DISP xdotool keyup alt+v 2>/dev/null
      sleep "$(awk -v d="$delay" 'BEGIN { print d + 5.5 }')" ;;
  esac
  kill -0 "$GPID" 2>/dev/null || fail "run $run ($state): the game ended before its display went away"
  stop_x
  t0=$(now_ms)
  # Before its window is up the game keeps trying to connect for one second
  # (a server refuses clients for a moment while it starts), so it may take
  # that long to give up.
  limit=1000; [ "$state" = startup ] && limit=2000
  await_end "$t0" "run $run ($state, ${delay} s)" "$limit"
  [ "$STATUS" -eq 1 ] || fail "run $run ($state): status $STATUS, expected 1"
  # (the note that sound is off, on a machine without a sound card, is not the one)
  said=$(grep 'Ironfold: ' game.log | grep -v 'Ironfold: sound is off' | head -n1)
  [ -n "$said" ] || fail "run $run ($state): no message"
  echo "run $run: $state, display killed after ${delay} s: ended in $ELAPSED ms, status $STATUS: $said"
  [ "$ELAPSED" -gt "$worst" ] && worst=$ELAPSED
done

# Stop signals in the menu and in play: the game ends within two seconds, and
# the display stays. The signal asks the game to close; where a screen does
# not answer a close request at once (the level card), the one-second backstop
# ends it. Either way the status is 128 + the signal's number.
for case in "menu TERM 143" "card TERM 143" "play TERM 143" "menu HUP 129" "play INT 130"; do
  read -r state sig expected <<< "$case"
  start_x
  DISPLAY=$DISP "$BIN" >game.log 2>&1 &
  GPID=$!
  wait_window || fail "SIG$sig ($state): no window"
  [ "$state" = card ] && { start_level; sleep 1; }
  [ "$state" = play ] && { start_level; sleep 4; }
  kill -"$sig" "$GPID"
  t0=$(now_ms)
  await_end "$t0" "SIG$sig ($state)" 2000
  echo "SIG$sig in $state: ended in $ELAPSED ms, status $STATUS"
  [ "$STATUS" -eq "$expected" ] || fail "SIG$sig ($state): status $STATUS, expected $expected"
  [ "$ELAPSED" -gt "$worst_term" ] && worst_term=$ELAPSED
  stop_x
done

# The window destroyed by another program (no polite close): status 1 and the
# game's own line, not Xlib's raw report.
for state in menu play; do
  start_x
  DISPLAY=$DISP "$BIN" >game.log 2>&1 &
  GPID=$!
  wait_window || fail "destroyed window ($state): no window"
  wid=$(DISPLAY=$DISP xdotool search --name '^Ironfold' 2>/dev/null | head -n1)
  [ "$state" = play ] && { start_level; sleep 4; }
  DISPLAY=$DISP /usr/bin/python3 -c 'import sys
from Xlib import display
d = display.Display()
d.create_resource_object("window", int(sys.argv[1])).destroy()
d.sync()' "$wid" || fail "destroyed window ($state): python3-xlib could not destroy $wid"
  await_end "$(now_ms)" "destroyed window ($state)" 2000
  [ "$STATUS" -eq 1 ] || fail "destroyed window ($state): status $STATUS, expected 1"
  grep -q "Ironfold: the game's window was destroyed by another program; ending." game.log ||
    fail "destroyed window ($state): not said in the game's words"
  ! grep -q "X Error of failed request" game.log || fail "destroyed window ($state): Xlib's raw report"
  echo "window destroyed in $state: ended in $ELAPSED ms, status $STATUS"
  stop_x
done

# stderr a pipe whose reader has gone, and a note at start-up (a size larger
# than the display): the game plays on, and a stop signal still ends it.
start_x
printf 'WightScr=4000\r\nHighScr=3000\r\nColorbits=32\r\nFullScr=2\r\nVmode=2\r\nAntialias=0\r\nDot3=1\r\nSvol=20\r\nMvol=20\r\nShowhelp=1\r\nShowFPS=0\r\n' > config.cfg
exec 7> >(exec true)
sleep 0.5  # the reader is gone before the game starts
DISPLAY=$DISP "$BIN" >/dev/null 2>&7 &
GPID=$!
exec 7>&-
wait_window || fail "closed stderr: the game ended (status $(wait "$GPID"; echo $?))"
start_level; sleep 3
kill -0 "$GPID" 2>/dev/null || fail "closed stderr: the game ended (status $(wait "$GPID"; echo $?))"
kill -TERM "$GPID"
await_end "$(now_ms)" "closed stderr" 2000
[ "$STATUS" -eq 143 ] || fail "closed stderr: status $STATUS after SIGTERM, expected 143"
echo "closed stderr: played on, SIGTERM ended it with status $STATUS"
stop_x
rm -f config.cfg

echo "display loss test passed: $RUNS runs, worst exit time $worst ms; stop signals worst $worst_term ms"
