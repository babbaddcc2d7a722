#!/usr/bin/env bash
# Makes the README's pictures with the game itself, offscreen: scripts/screenshots.sh [BUILD_FOLDER]
# (default build-test). Writes docs/screenshots/main-menu.png, game.png, game-over.png, tutorial-hint.png,
# tutorial.png, tutorial-joker.png, joker-menu.png, chain.png, hidden-tiles.png, won-card.png,
# and landscape.png, at 1080 x 1920 unless named otherwise.
# The games are seeded, so the pictures come out the same on every run with the same renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
game="${1:-build-test}/src/velmora"
out=docs/screenshots
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen

shoot() { # NAME SCRIPT_FILE [GAME OPTIONS...]; a board written by saved_game stays for this one shot
  local name="$1" script="$2"
  shift 2
  [ -e "$work/keep" ] || rm -rf "$work/data"
  rm -f "$work/keep"
  "$game" --screenshot "$out/$name.png" --script "$script" --seed 3 --data-dir "$work/data" "$@" 2> "$work/$name.log" ||
    { cat "$work/$name.log"; exit 1; }
  echo "wrote $out/$name.png"
}

# saved_game TYPES QUEUE [KEY=VALUE...]: a game to continue, written into the settings store as the game
# writes it. TYPES is 25 building types by tile, x-major (tile x, y is entry 5x + y), - for none.
saved_game() {
  rm -rf "$work/data"
  "$game" --headless --seconds 0.1 --data-dir "$work/data" > /dev/null 2>&1
  local types=($1) queue=($2) sql="BEGIN;" i=0
  shift 2
  for x in 0 1 2 3 4; do for y in 0 1 2 3 4; do
    local t=${types[$i]}
    [ "$t" = "-" ] && t=-1
    sql+="INSERT OR REPLACE INTO settings VALUES ('Tile_${x}_${y}-blockType', $t);"
    i=$((i + 1))
  done; done
  for k in 0 1 2; do sql+="INSERT OR REPLACE INTO settings VALUES ('nextBlocks$k', ${queue[$k]});"; done
  for pair in IsGameSaved=1 tutorialHint=1 "$@"; do
    sql+="INSERT OR REPLACE INTO settings VALUES ('${pair%%=*}', ${pair#*=});"
  done
  sqlite3 "$work/data/settings.db" "$sql COMMIT;"
  touch "$work/keep"
}
continue_game='until MainMenu 5
raise OnContinueGame
until HighscoreGame 30
idle'


start='until MainMenu 5
raise OnNewGame
until Tutorial 30
raise OnTutorialHintNo
idle'

printf 'until MainMenu 5\nwait 1\n' > "$work/menu.txt"
shoot main-menu "$work/menu.txt"

printf 'until MainMenu 5\nraise OnNewGame\nuntil Tutorial 30\nwait 1\n' > "$work/hint.txt"
shoot tutorial-hint "$work/hint.txt"

# The third page of the tutorial: a card won, the joker menu and a purchase, filmed from the game. Its
# frames load in the background, so the frame shown here can differ by a few between runs.
printf 'until MainMenu 5\nraise OnNewGame\nuntil Tutorial 30\nwait 1\nraise OnTutorialHintYes\nwait 1\nraise OnTutorialNext\nraise OnTutorialNext\nwait 6.6\n' > "$work/tutorial-joker.txt"
shoot tutorial-joker "$work/tutorial-joker.txt"

# The second page of the tutorial, its filmed merge under way.
printf 'until MainMenu 5\nraise OnNewGame\nuntil Tutorial 30\nwait 1\nraise OnTutorialHintYes\nwait 1\nraise OnTutorialNext\nwait 0.55\n' > "$work/tutorial.txt"
shoot tutorial "$work/tutorial.txt"

printf '%s\nraise OnJokerMenu\nuntil JokerMenu 5\nwait 0.6\n' "$start" > "$work/joker.txt"
shoot joker-menu "$work/joker.txt"

# With seed 3 the third tap puts a house beside two houses: the three fly together.
printf '%s\ntap 0 4\nidle\ntap 1 2\nidle\ntap 2 1\nwait 0.3\n' "$start" > "$work/game.txt"
shoot game "$work/game.txt"

# A four-pass chain: a tent on (2, 2) between two tents, two cottages, two houses and two townhouses.
# Its pop-ups stack in their order, and the chain's total ends them.
saved_game "- - 0 - -  - - 0 - -  2 2 - 3 3  - - 1 - -  - - 1 - -" "0 0 0"
printf '%s\ntap 2 2\nwait 2.3\n' "$continue_game" > "$work/chain.txt"
shoot chain "$work/chain.txt"

# Skyscrapers and landmarks all round five free tiles: the buildings in front of a free tile fade and
# its outline shows through them; the queue of the tallest types stands clear of the board.
saved_game "7 6 7 6 -  6 - 6 7 6  7 6 7 - 7  6 7 - 7 6  7 6 7 6 -" "7 6 5" populationScore=123456 jokerCards=2
printf '%s\nwait 1\n' "$continue_game" > "$work/hidden.txt"
shoot hidden-tiles "$work/hidden.txt"

# The same board on a wide window.
saved_game "7 6 7 6 -  6 - 6 7 6  7 6 7 - 7  6 7 - 7 6  7 6 7 6 -" "7 6 5" populationScore=123456 jokerCards=2
shoot landscape "$work/hidden.txt" --size 1920x1080

# The gauge one point short of full: the next placement wins a card, which flies into the count.
saved_game "- - - - -  - 1 - 2 -  - - - - -  - 2 - 1 -  - - - - -" "0 1 0" jokerPoints=250 jokerPointLimit=250 jokerCards=1
printf '%s\ntap 0 0\nwait 0.22\n' "$continue_game" > "$work/card.txt"
shoot won-card "$work/card.txt"

# One free tile left of a seven-digit city: its tent ends the game with a new best; the fireworks rise
# and burst behind the card (VELMORA_FIREWORK_WAIT moves the moment after changes to the rules).
saved_game "5 6 5 6 5  6 5 6 5 6  5 6 5 6 5  6 5 6 5 6  5 6 5 6 -" "0 0 0" populationScore=1234567
{
  echo "$continue_game"
  echo "tap 4 4"
  echo "until GameOver 60"
  echo "wait ${VELMORA_FIREWORK_WAIT:-3.2}"
} > "$work/over.txt"
shoot game-over "$work/over.txt"
