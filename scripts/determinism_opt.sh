#!/usr/bin/env bash
# Determinism across optimisation levels: builds the harness at -O0 (a Debug
# build in build-o0) beside the normal optimised build (build/), and has the
# determinism test play a whole level with enemies in both; the traces must be
# identical byte for byte.
#   scripts/determinism_opt.sh [optimised builddir] [-O0 builddir]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OPT=${1:-$ROOT/build}
O0=${2:-$ROOT/build-o0}
LAUNCHER=()
command -v ccache >/dev/null 2>&1 && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ ! -f "$O0/build.ninja" ]; then
  cmake -S . -B "$O0" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DIFOLD_TESTS=OFF "${LAUNCHER[@]}" >/dev/null
fi
cmake --build "$O0" -j2 --target ironfold-harness
cmake --build "$OPT" -j2 --target ironfold-harness test_determinism
grep -h "CMAKE_BUILD_TYPE:\|CMAKE_CXX_FLAGS_DEBUG:\|CMAKE_CXX_FLAGS_RELWITHDEBINFO:\|CMAKE_CXX_FLAGS_RELEASE:" \
  "$OPT/CMakeCache.txt" "$O0/CMakeCache.txt" | sort -u
IFOLD_REFERENCE_HARNESS=$O0/bin/ironfold-harness "$OPT/bin/test_determinism" \
  --gtest_filter='Determinism.AnotherOptimisationLevel*'
