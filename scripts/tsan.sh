#!/usr/bin/env bash
# Thread-sanitizer build of the tests that run the audio callback beside the
# game thread: the mixer and the Ogg stream with a mixing thread (test_system),
# the sound bank (test_sound), and the SDL backend with a real audio device
# thread (test_platform_gl: the SDL backend with SDL's dummy audio driver, and
# the audio-device tests with its disk driver, under Xvfb). Any data
# race or lock-order report fails. Then the real game in the same build, through
# scripts/sanitize_game.sh (menus, three levels, a display restart, a quit, with
# the dummy audio driver's callback thread); TSAN_SKIP_GAME=1 leaves it out.
#   scripts/tsan.sh [builddir]      (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-$ROOT/build-tsan}
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac

LAUNCHER=()
command -v ccache >/dev/null 2>&1 && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DIFOLD_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" >/dev/null
fi
cmake --build "$BUILD" -j2 --target test_system test_sound test_platform_gl ironfold
# The tests read the data tree, which does not depend on the sanitizer.
if [ ! -e "$BUILD/data" ]; then
  [ -d "$ROOT/build/data/sound" ] || { echo "tsan.sh: build the normal build first (build/data)" >&2; exit 2; }
  ln -s "$ROOT/build/data" "$BUILD/data"
fi

# halt_on_error: the first race fails the run. SDL's own dummy audio thread
# and the GL driver are not instrumented; their reports would still show.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4"
export SDL_AUDIODRIVER=dummy
LOG=$BUILD/tsan_logs
mkdir -p "$LOG"
status=0
run() {  # name, command...
  local name=$1
  shift
  if "$@" >"$LOG/$name.log" 2>&1 && ! grep -q "WARNING: ThreadSanitizer" "$LOG/$name.log"; then
    echo "tsan.sh: $name clean ($(grep -c '^\[       OK \]' "$LOG/$name.log") tests passed)"
  else
    status=1
    echo "tsan.sh: $name FAILED, see $LOG/$name.log" >&2
    grep -A12 "WARNING: ThreadSanitizer" "$LOG/$name.log" | head -40 >&2 || true
  fi
}
run test_system "$BUILD/bin/test_system"
run test_sound "$BUILD/bin/test_sound"
# The SDL backend, sound included, needs a display.
run test_platform_gl xvfb-run -a -s "-screen 0 1920x1440x24" "$BUILD/bin/test_platform_gl" \
  --gtest_filter='SdlPlatform.*:AudioDevice.*'
if [ -z "${TSAN_SKIP_GAME:-}" ]; then
  # Reports are collected (not fatal at the first) so the log shows them all.
  # The software GL driver is not instrumented: its own worker threads give
  # false reports (their locking is invisible), so it draws on the game's thread.
  if LP_NUM_THREADS=0 TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1" SANITIZE_GAME_LOGS="$LOG/game" \
      bash "$ROOT/scripts/sanitize_game.sh" "$BUILD"; then
    echo "tsan.sh: the real game clean"
  else
    status=1
    echo "tsan.sh: the real game FAILED, see $LOG/game" >&2
  fi
fi
[ $status -eq 0 ] && echo "tsan.sh: clean" || echo "tsan.sh: FAILED" >&2
exit $status
