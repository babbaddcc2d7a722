#!/usr/bin/env bash
# Installs what is missing, builds and runs the game in its window. Extra arguments go to the game, for
# example --size 720x1280, --headless --seconds 3 --trace, or --autoplay 3 (the bot, headless).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF
exec build/src/velmora "$@"
