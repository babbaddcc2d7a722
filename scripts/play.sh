#!/usr/bin/env bash
# Installs what is missing, builds and runs the game. Extra arguments go to the game, for example
# --headless, --seed 7 or --autoplay 3.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
if [ $# -eq 0 ]; then
  # Without a window backend in this build the game is shown by its headless bot playing one game.
  set -- --headless --autoplay 1
fi
exec build/src/velmora "$@"
