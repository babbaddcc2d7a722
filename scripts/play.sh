#!/usr/bin/env bash
# Installs what is missing, builds and runs the game: in its window where there is a display, otherwise
# its headless bot plays one game and prints the result. Extra arguments go to the game, for example
# --size 720x1280, --headless --seconds 3 --trace, or --autoplay 3 (the bot, headless).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_TOOLS=OFF
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: the headless bot plays one game (scripts/play.sh --headless ... for other runs)" >&2
  set -- --headless --autoplay 1
fi
exec build/src/velmora "$@"
