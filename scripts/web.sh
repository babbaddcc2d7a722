#!/usr/bin/env bash
# Installs what is missing, builds the web build and serves it: scripts/web.sh [--no-serve]
# The page is served on http://127.0.0.1:8080/ by web/serve.js (node's http module, Brotli or gzip as a
# static server does); --no-serve only builds. Output: build-web/site/ (the game) and build-web/baseline-site/
# (the empty SDL2 + WebGL 2 program the figures compare with). VELMORA_WEB_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
serve=1
for argument in "$@"; do
  case "$argument" in
    --no-serve) serve=0 ;;
    *) echo "usage: scripts/web.sh [--no-serve]" >&2; exit 2 ;;
  esac
done

out=build-web
mkdir -p "$out"
prefixes="$PWD/$out/prefixes.cmake"
scripts/web-deps.sh "$prefixes" > /dev/null
jobs=${VELMORA_WEB_JOBS:-$(nproc 2>/dev/null || echo 2)}
export NODE_PATH=/usr/share/nodejs
if [ ! -d web/node_modules/playwright-core ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi

configure_and_build() { # SOURCE BUILD_FOLDER [cmake options...]
  local source=$1 folder=$2
  shift 2
  cmake -S "$source" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/web/Toolchain.cmake" -DVELMORA_WEB_PREFIXES_FILE="$prefixes" "$@" \
    > "$folder.configure.log" 2>&1 || { cat "$folder.configure.log"; exit 1; }
  cmake --build "$folder" -j "$jobs"
}

configure_and_build web/baseline "$out/baseline"
node web/site.js "$out/baseline" "$out/baseline-site" baseline >&2

configure_and_build . "$out/game"
node web/site.js "$out/game/src" "$out/site" game >&2
site="$out/site"

if [ "$serve" -eq 1 ]; then
  exec node web/serve.js "$site" 8080 127.0.0.1
fi
