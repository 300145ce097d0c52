#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each one in turn for the given number of seconds
# (default 60), one process at a time, seeded from the committed corpus
# (tests/data/fuzz_corpus/<target>) and the test data.
#   scripts/fuzz.sh [seconds] [target...]
#   targets: b3d image map roster config ogg packet replayfile (default all)
# Run it niced on a shared machine (nice -n 19 scripts/fuzz.sh 600).
# Crashes land in build-fuzz/artifacts/; copy each into
# tests/data/fuzz_corpus/<target>/ once fixed, so the test suite replays it.
# The grown corpora stay in build-fuzz/corpus/<target> for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(b3d image map roster config ogg packet replayfile)
BUILD=${IFOLD_FUZZ_BUILD:-build-fuzz}

# Needs clang with its libFuzzer and sanitizer runtimes (Debian: clang and
# libclang-rt-dev, e.g. clang 14 and libclang-rt-14-dev on bookworm).
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ not found (Debian: apt-get install clang libclang-rt-dev)" >&2
  exit 1
fi
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>"$probe/err"; then
  echo "fuzz.sh: clang++ cannot link a libFuzzer target with ASan+UBSan" \
       "(Debian: apt-get install libclang-rt-dev):" >&2
  head -3 "$probe/err" >&2
  rm -rf "$probe"
  exit 1
fi
rm -rf "$probe"

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DIFOLD_FUZZ=ON -DIFOLD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" --target $(printf 'fuzz_%s ' "${TARGETS[@]}") -j2

DATA=tests/data/thirdparty
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
mkdir -p "$BUILD/artifacts"
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"
  seeds="$BUILD/seeds/$t"
  mkdir -p "$corpus" "$seeds"
  cp -f tests/data/fuzz_corpus/"$t"/* "$seeds"/ 2>/dev/null || true
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  case "$t" in
    b3d)
      maxlen=160000
      cp -f "$DATA"/b3d/*.b3d "$seeds"/
      [ -d build/data/models ] && cp -f build/data/models/*.b3d "$seeds"/ 2>/dev/null || true
      ;;
    image)
      maxlen=65536
      # The first byte picks the name the decoder sees: odd = "fuzz.tga".
      for f in "$DATA"/png/*.png "$DATA"/bmp/*.bmp "$DATA"/bmp/*.png "$DATA"/tga/*.png; do
        { printf '\x00'; cat "$f"; } >"$seeds/$(basename "$f")"
      done
      for f in "$DATA"/tga/*.tga; do
        { printf '\x01'; cat "$f"; } >"$seeds/$(basename "$f")"
      done
      ;;
    map | roster | config) maxlen=4096 ;;
    ogg)
      maxlen=60000
      cp -f "$DATA"/ogg/*.ogg "$seeds"/
      [ -d build/data/sound ] && cp -f build/data/sound/kick.ogg build/data/sound/ch.ogg "$seeds"/ 2>/dev/null || true
      ;;
  esac
  echo "== fuzz_$t for ${SECONDS_EACH}s"
  "$BUILD/bin/fuzz_$t" "$corpus" "$seeds" "${dict[@]}" -max_total_time="$SECONDS_EACH" \
    -max_len="$maxlen" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$BUILD/artifacts/${t}-" 2>&1 | tee "$BUILD/fuzz_$t.log" | grep -E "^#[0-9]+ +(INITED|DONE|pulse)|ERROR|SUMMARY|stat::number_of_executed_units|Done" || true
  if grep -q "ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error" "$BUILD/fuzz_$t.log"; then
    echo "fuzz_$t found a problem; see $BUILD/fuzz_$t.log and $BUILD/artifacts/" >&2
    exit 1
  fi
done
