#!/usr/bin/env bash
# The online game's tick rhythm over a bad network: two harness processes with
# bots play level 1 (set 1, seed 3) in real time through ironfold-netrelay at
# a 100 ms round trip (50 ms each way, +-5 ms jitter), 5 % loss, 2 % duplicates
# and 2 % reordering; a level still going after SECONDS of play is won with the
# developer key. Prints, for each side, the ticks per second and the
# distribution of the wall time between two ticks (the goal: 76.9 ticks a
# second, a tick every 13 ms, and no gap over 100 ms), how long ticks waited
# for the partner's keys (a gap without such a wait is this machine's own:
# the process was not given the processor), and the input delay.
#   bench/net_lockstep.sh [SECONDS] [BUILD_DIR]      (defaults: 60, build)
# NET_RELAY='--delay 50 --loss 0' (the relay's options) tries another network.
set -euo pipefail
secs=${1:-60}
build=${2:-build}
for t in ironfold-harness ironfold-netrelay; do
  [ -x "$build/bin/$t" ] || { echo "no $t in $build/bin (build it first)" >&2; exit 1; }
done
harness=$(realpath "$build/bin/ironfold-harness")
relay=$(realpath "$build/bin/ironfold-netrelay")
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT
port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
host_port=$(port)
relay_port=$(port)
read -r -a relay_args <<<"${NET_RELAY:---delay 50 --jitter 5 --loss 5 --dup 2 --reorder 2}"
"$relay" --listen "$relay_port" --to "$host_port" "${relay_args[@]}" 2> "$work/relay.log" &
pids+=($!)
common=(--bot --no-render --frames 0 --set 1 --level 1 --seed 3 --one-level --win-after $((secs * 1000)))
"$harness" "${common[@]}" --host "$host_port" --net-stats "$work/host.ticks" > "$work/host.json" 2> "$work/host.log" &
host_pid=$!
pids+=($host_pid)
sleep 0.5
"$harness" "${common[@]}" --join "127.0.0.1:$relay_port" --net-stats "$work/join.ticks" > "$work/join.json" \
  2> "$work/join.log"
wait "$host_pid"
kill -INT "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
echo "relay ${relay_args[*]}: $(tail -n 1 "$work/relay.log" | sed 's/^ironfold-netrelay: //')"
for side in host join; do
  python3 - "$side" "$work/$side.ticks" "$work/$side.json" <<'PY'
import json, sys
side, ticks_file, summary_file = sys.argv[1:4]
rows = [line.split() for line in open(ticks_file) if line.strip()]
t = [float(r[0]) for r in rows]
# The first tick waits for the slower side to have loaded the level: not a stall.
waits = [float(r[1]) for r in rows[1:]] or [0.0]
summary = json.loads(open(summary_file).read().strip().splitlines()[-1])
if len(t) < 2:
    sys.exit(f"{side}: no ticks ({summary.get('exit_reason')}: {summary.get('message')})")
gaps = sorted(b - a for a, b in zip(t, t[1:]))
def pct(p):
    return gaps[min(len(gaps) - 1, int(p / 100 * len(gaps)))]
span = (t[-1] - t[0]) / 1000
net = summary.get("net", {})
print(f"{side:4}: {len(t)} ticks in {span:.1f} s = {(len(t) - 1) / span:.1f} ticks/s; "
      f"gap ms p50 {pct(50):.1f} p90 {pct(90):.1f} p99 {pct(99):.1f} p99.9 {pct(99.9):.1f} max {gaps[-1]:.1f}; "
      f"gaps over 100 ms: {sum(1 for g in gaps if g > 100)} "
      f"(waits for the partner's keys over 100 ms: {sum(1 for w in waits if w > 100)}, "
      f"longest {max(waits):.1f}); delay {net.get('delay')} ticks, "
      f"round trip {net.get('rtt_ms')} ms; end: {summary['exit_reason']}")
PY
done
