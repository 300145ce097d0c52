#!/usr/bin/env bash
# Sets everything up, then starts Ironfold from the generated data tree, with
# the options given (bash scripts/play.sh --levels mymaps).
set -euo pipefail
# Paths given to the game (ironfold --levels DIR) are taken from where it was started.
IRONFOLD_START_DIR=$(pwd -P)
export IRONFOLD_START_DIR
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cd build/data
exec ../bin/ironfold "$@"
