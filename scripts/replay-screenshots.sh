#!/usr/bin/env bash
# Screenshots of the main menu's choices, the daily city, a watched replay and the statistics, made
# offscreen by the game itself: scripts/replay-screenshots.sh [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
game="${1:-build}/src/velmora"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shots=docs/screenshots
"$game" --autoplay 2 --seed 11 --data-dir "$work/played" > /dev/null
"$game" --export-replay best "$work/best.replay" --data-dir "$work/played"
cp -r "$work/played" "$work/daily"
printf 'until MainMenu 30\nwait 2\n' > "$work/menu.script"
printf 'until MainMenu 30\nraise OnShowStatistics\nwait 1.5\n' > "$work/statistics.script"
printf 'until HighscoreGame 60\nidle 60\ntap 2 2\nidle 60\ntap 1 3\nidle 60\nwait 1\n' > "$work/daily.script"
"$game" --script "$work/menu.script" --screenshot "$shots/main-menu-choices.png" --data-dir "$work/played"
"$game" --script "$work/statistics.script" --screenshot "$shots/statistics.png" --data-dir "$work/played"
"$game" --daily 2026-12-25 --script "$work/daily.script" --screenshot "$shots/daily-city.png" --data-dir "$work/daily"
"$game" --replay "$work/best.replay" --screenshot "$shots/replay.png" --seconds 150 --data-dir "$work/watch"
