#!/usr/bin/env bash
# Two real game processes play online on 127.0.0.1 under a private Xvfb: the
# host waits for a partner, the joiner connects, both start a two-player game
# (player 1 and player 2); then the joiner is killed, and the host, left alone,
# ends the online game after 10 s of silence with a message, goes on running
# (back to its main menu) and ends on SIGTERM as it always does.
#   net_game_test.sh GAME_BINARY DATA_DIR
set -uo pipefail
BIN=$(realpath "$1")
DATA=$(realpath "$2")
WORK=$(mktemp -d)
XPID="" HPID="" JPID=""
cleanup() {
  for p in $HPID $JPID $XPID; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${DISP:-}" ] && rm -f "/tmp/.X${DISP#:}-lock" "/tmp/.X11-unix/X${DISP#:}"
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$WORK"/*.log; do echo "== $f"; cat "$f"; done; exit 1; }

for side in host join; do
  mkdir "$WORK/$side"
  for e in "$DATA"/*; do [ "$(basename "$e")" = config.cfg ] || ln -s "$e" "$WORK/$side/"; done
done
for n in $(seq 401 650); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1700x700x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XPID=$!
  DISP=":$n"
  for i in $(seq 1 100); do
    DISPLAY=$DISP xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.05
  done
  DISPLAY=$DISP xdotool getdisplaygeometry >/dev/null 2>&1 && break
  kill -9 "$XPID" 2>/dev/null; XPID=""
done
[ -n "$XPID" ] || fail "no Xvfb could start"
export DISPLAY=$DISP SDL_AUDIODRIVER=dummy
PORT=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

wait_line() {  # file text seconds
  for i in $(seq 1 $(( $3 * 10 ))); do
    grep -qF "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

(cd "$WORK/host" && exec "$BIN" --host "$PORT" 2> "$WORK/host.log") &
HPID=$!
wait_line "$WORK/host.log" "WAITING FOR A PARTNER ON PORT $PORT" 30 || fail "the host does not wait"
(cd "$WORK/join" && exec "$BIN" --join "127.0.0.1:$PORT" 2> "$WORK/join.log") &
JPID=$!
wait_line "$WORK/host.log" "online game on: player 1" 30 || fail "the host's game did not start"
wait_line "$WORK/join.log" "online game on: player 2" 30 || fail "the joiner's game did not start"
sleep 3
kill -9 "$JPID"
pulled=$(date +%s%N)
JPID=""
wait_line "$WORK/host.log" "online game over: The partner has not been heard from for 10 seconds." 20 ||
  fail "the host did not end the online game"
took=$(( ($(date +%s%N) - pulled) / 1000000 ))
[ "$took" -ge 9500 ] && [ "$took" -le 14000 ] || fail "the host ended it after $took ms"
sleep 9  # the sign, then the main menu
kill -0 "$HPID" 2>/dev/null || fail "the host stopped"
kill -TERM "$HPID"
for i in $(seq 1 50); do kill -0 "$HPID" 2>/dev/null || break; sleep 0.1; done
wait "$HPID"
status=$?
HPID=""
[ "$status" -eq 143 ] || fail "the host ended with status $status on SIGTERM"
echo "ok: the host ended the online game $took ms after its partner was killed, and ran on"
