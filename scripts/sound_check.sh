#!/usr/bin/env bash
# Plays a scripted minute of Ironfold as a player would, with SDL's
# file-writing audio driver standing in for the sound card, then measures
# what was written: RMS per second, the peak, and a spectrogram.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" scripts/sound_check.sh [OUT_DIR]
#
# OUT_DIR (default build/sound_check) receives play.raw (float stereo at
# 44.1 kHz, as the game hands it to the device), play.wav, stats.txt,
# spectrogram.png, timeline.txt (what was done when) and game.log.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(realpath -m "${1:-$ROOT/build/sound_check}")
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'if [ -n "${PID:-}" ]; then kill "$PID" 2>/dev/null || true; fi; rm -rf "$WORK"' EXIT
ln -s "$ROOT"/build/data/* "$WORK"/
rm -f "$WORK/config.cfg"
cd "$WORK"

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$OUT/play.raw"
"$ROOT/build/bin/ironfold" > "$OUT/game.log" 2>&1 &
PID=$!
START=$(date +%s.%N)
: > "$OUT/timeline.txt"
SHOT=0
note() {
  printf '%6.2f s  %s\n' "$(echo "$(date +%s.%N) - $START" | bc)" "$*" | tee -a "$OUT/timeline.txt"
  SHOT=$((SHOT + 1))
  import -window root -resize 50% "$OUT/$(printf 'screen_%02d.png' "$SHOT")" 2>/dev/null || true
}

WID=""
for _ in $(seq 1 100); do
  WID=$(xdotool search --name '^Ironfold - Linux version 1\.10$' 2>/dev/null | head -1 || true)
  [ -n "$WID" ] && break
  sleep 0.1
done
[ -n "$WID" ] || { cat "$OUT/game.log"; echo "no game window"; exit 1; }
xdotool mousemove --window "$WID" 400 300
sleep 1
key() { xdotool key --window "$WID" "$@"; }
hold() { xdotool keydown --window "$WID" "$1"; sleep "$2"; xdotool keyup --window "$WID" "$1"; }
drive_and_fire() {  # direction, seconds
  xdotool keydown --window "$WID" "$1" Control_R
  sleep "$2"
  xdotool keyup --window "$WID" "$1" Control_R
}

# Never fire down the field: the player's own shells would destroy the base.
note "menus: New game, classic campaign, one player: level 1"; key Return; sleep 0.4; key Return; sleep 0.4; key Return; sleep 4
note "standing still (music, rumble; engine silent)"; sleep 4
note "drive up 3 s"; hold Up 3
note "stand 2 s"; sleep 2
note "fire up 3 s (bricks)"; hold Control_R 3
note "stand 3 s"; sleep 3
note "= three times (effects and music 20 -> 50)"; key equal; sleep 0.2; key equal; sleep 0.2; key equal
sleep 2
note "drive left and fire 4 s"; drive_and_fire Left 4
note "stand 2 s"; sleep 2
note "- four times (50 -> 10)"; for _ in 1 2 3 4; do key minus; sleep 0.2; done
sleep 2
note "drive up and fire 4 s"; drive_and_fire Up 4
note "stand 2 s"; sleep 2
note "= two times (10 -> 30)"; key equal; sleep 0.2; key equal
sleep 1
note "focus lost for 5 s"; /usr/bin/python3 "$ROOT/scripts/x11_focus.py" "$WID" 5
note "focus back"; sleep 3
note "drive right and fire 4 s"; drive_and_fire Right 4
note "stand 2 s"; sleep 2
note "Left Alt+V: level won, end sequence"; xdotool keydown alt+v; sleep 0.3; xdotool keyup alt+v
sleep 8
note "a typed key closes the tally: level 2 (another track)"; key space; sleep 6
note "F12 ends the game"; key F12
# Anywhere else than in play F12 does nothing: a close request then.
for _ in $(seq 1 30); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PID" 2>/dev/null && { note "not in play: close request"; /usr/bin/python3 "$ROOT/scripts/x11_close.py" "$WID"; }
wait "$PID" || true
note "ended"

cd "$OUT"
sox -t raw -r 44100 -e floating-point -b 32 -c 2 -L play.raw play.wav
{
  echo "whole file:"; sox play.wav -n stat 2>&1
  echo; echo "RMS and peak per second (dBFS):"
  LEN=$(soxi -D play.wav | cut -d. -f1)
  for s in $(seq 0 "$LEN"); do
    st=$(sox play.wav -n trim "$s" 1 stat 2>&1 || true)
    rms=$(echo "$st" | awk '/RMS     amplitude/ {print $3}')
    pk=$(echo "$st" | awk '/Maximum amplitude/ {print $3}')
    [ -n "$rms" ] || continue
    awk -v s="$s" -v r="$rms" -v p="$pk" 'BEGIN { printf "%3d s  rms %7.1f dB  peak %7.1f dB\n", s, (r > 0 ? 20*log(r)/log(10) : -999), (p > 0 ? 20*log(p)/log(10) : -999) }'
  done
} > stats.txt
sox play.wav -n remix - spectrogram -x 1600 -y 513 -z 90 -t "Ironfold: a scripted minute of play" -o spectrogram.png
echo "written: $OUT"
