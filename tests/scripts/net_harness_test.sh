#!/usr/bin/env bash
# Two harness processes play one online game on 127.0.0.1.
#   net_harness_test.sh HARNESS RELAY whole   two whole levels with bots through the
#       relay (delay, jitter, 5 % loss, duplicates, reordering): both sides play
#       both, and their traces agree tick for tick (the game state of every
#       tick; the frame count and the local clock are each side's own).
#   net_harness_test.sh HARNESS RELAY plug    the joiner is killed mid-level: the
#       host ends cleanly, with a message, within the 10 s silence limit plus a
#       little, and not before it.
set -euo pipefail
HARNESS=$(realpath "$1")
RELAY=$(realpath "$2")
MODE=$3
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"
fail() { echo "FAIL: $*"; for f in *.log *.json; do [ -f "$f" ] && { echo "== $f"; tail -5 "$f"; }; done; exit 1; }

free_port() {
  python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# The tick lines of a trace without the fields that are each side's own.
ticks_only() {
  python3 - "$1" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    o = json.loads(line)
    if o.get("kind") != "tick":
        continue
    for k in ("frame", "virtual_ms"):
        o.pop(k, None)
    o.get("vars", {}).pop("frame_clock", None)
    print(json.dumps(o, sort_keys=True))
PY
}

HOST_PORT=$(free_port)
COMMON=(--bot --no-render --frames 0 --set 1 --level 1 --seed 11)
case "$MODE" in
  whole)
    RELAY_PORT=$(free_port)
    "$RELAY" --listen "$RELAY_PORT" --to "$HOST_PORT" --delay 4 --jitter 3 --loss 5 --dup 5 --reorder 5 \
      2> relay.log &
    PIDS+=($!)
    "$HARNESS" "${COMMON[@]}" --levels 2 --host "$HOST_PORT" --net-pace 0 --trace host.jsonl \
      --summary host.json > host.log 2>&1 &
    HOST_PID=$!
    PIDS+=($HOST_PID)
    sleep 0.5
    "$HARNESS" "${COMMON[@]}" --levels 2 --join "127.0.0.1:$RELAY_PORT" --net-pace 0 --trace join.jsonl \
      --summary join.json > join.log 2>&1 || fail "the joiner failed"
    wait "$HOST_PID" || fail "the host failed"
    for side in host join; do
      grep -q "\"exit_reason\": \"levels-done\"" $side.json || fail "$side did not play both levels"
    done
    ticks_only host.jsonl > host.ticks
    ticks_only join.jsonl > join.ticks
    n=$(wc -l < host.ticks)
    [ "$n" -gt 500 ] || fail "only $n ticks"
    cmp host.ticks join.ticks || fail "the traces differ: $(diff host.ticks join.ticks | head -3)"
    # Both tanks moved: each side's bot drove its own, the other came over the network.
    python3 - host.jsonl <<'PY' || fail "a tank stood still"
import json, sys
pos = {1: set(), 2: set()}
for line in open(sys.argv[1]):
    o = json.loads(line)
    if o.get("kind") != "tick":
        continue
    for p in (1, 2):
        t = o["tanks"]["p%d" % p]
        if t["x"] is not None:
            pos[p].add((round(t["x"]), round(t["z"])))
sys.exit(0 if len(pos[1]) > 5 and len(pos[2]) > 5 else 1)
PY
    kill -TERM "${PIDS[0]}"
    echo "ok: $n ticks alike on both sides; $(cat relay.log 2>/dev/null | tail -1)"
    ;;
  plug)
    "$HARNESS" "${COMMON[@]}" --host "$HOST_PORT" --summary host.json > host.log 2>&1 &
    HOST_PID=$!
    PIDS+=($HOST_PID)
    sleep 0.5
    "$HARNESS" "${COMMON[@]}" --join "127.0.0.1:$HOST_PORT" > join.log 2>&1 &
    JOIN_PID=$!
    PIDS+=($JOIN_PID)
    sleep 4
    kill -0 "$HOST_PID" || fail "the host ended before the plug was pulled"
    kill -KILL "$JOIN_PID"
    pulled=$(date +%s.%N)
    wait "$HOST_PID" || fail "the host failed"
    took=$(python3 -c "import time; print(round(time.time() - $pulled, 1))")
    grep -q '"exit_reason": "net-ended"' host.json || fail "the host did not end the online game"
    grep -q 'not been heard from for 10 seconds' host.json || fail "no message of the partner's silence"
    python3 -c "import sys; sys.exit(0 if 9.5 <= $took <= 14 else 1)" || fail "the host ended after ${took} s"
    echo "ok: the host ended ${took} s after the plug was pulled"
    ;;
  *) echo "usage: $0 HARNESS RELAY whole|plug"; exit 2 ;;
esac
