#!/usr/bin/env bash
# Makes the README's pictures with the game itself, offscreen: scripts/screenshots.sh [BUILD_FOLDER]
# (default build-test). Writes docs/screenshots/main-menu.png, game.png and game-over.png at 1080 x 1920.
# The games are seeded, so the pictures come out the same on every run with the same renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
game="${1:-build-test}/src/velmora"
out=docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen

shoot() { # NAME SCRIPT_FILE
  rm -rf "$work/data"
  "$game" --screenshot "$out/$1.png" --script "$2" --seed 3 --data-dir "$work/data" 2> "$work/$1.log" ||
    { cat "$work/$1.log"; exit 1; }
  echo "wrote $out/$1.png"
}

start='until MainMenu 5
raise OnNewGame
until Tutorial 30
raise OnTutorialHintNo
idle'

printf 'until MainMenu 5\nwait 1\n' > "$work/menu.txt"
shoot main-menu "$work/menu.txt"

# With seed 3 the third tap puts a house beside two houses: the three fly together.
printf '%s\ntap 0 4\nidle\ntap 1 2\nidle\ntap 2 1\nwait 0.3\n' "$start" > "$work/game.txt"
shoot game "$work/game.txt"

# Tapping every tile in turn, pass after pass, fills the board; then the fireworks burst. The wait puts
# two bursts of seed 3 in the picture (VELMORA_FIREWORK_WAIT overrides it after changes to the rules).
{
  echo "$start"
  for pass in 1 2 3 4 5 6 7 8; do
    for x in 0 1 2 3 4; do for y in 0 1 2 3 4; do printf 'tap %d %d\nidle\n' "$x" "$y"; done; done
  done
  echo "until GameOver 60"
  echo "wait ${VELMORA_FIREWORK_WAIT:-2.5}"
} > "$work/over.txt"
shoot game-over "$work/over.txt"
