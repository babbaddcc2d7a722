#!/usr/bin/env bash
# Installs what is missing, builds the game with its tests, and runs the whole suite twice: in a normal
# build with g++ and in an AddressSanitizer + UndefinedBehaviorSanitizer build with clang, so that every
# run builds with both compilers. Servers the tests need are started by the tests themselves on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

# A PostgreSQL server of its own for the highscore server's tests, stopped again on exit.
postgres_dir=$(mktemp -d)
trap 'tools/highscore-server/scripts/test-postgresql.sh stop "$postgres_dir"' EXIT
VELMORA_TEST_POSTGRESQL=$(tools/highscore-server/scripts/test-postgresql.sh start "$postgres_dir")
export VELMORA_TEST_POSTGRESQL

CC=gcc CXX=g++ scripts/build.sh build-test -DVELMORA_BUILD_BENCH=ON -DVELMORA_BUILD_TOOLS=ON
ctest --test-dir build-test --output-on-failure -j "$jobs"

CC=clang CXX=clang++ scripts/build.sh build-sanitize -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_TOOLS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E '^(Canvas)?RenderTest[.]'
# The render tests draw through Mesa, whose driver leaves allocations that LeakSanitizer cannot even name
# (its stacks end in unloaded or JIT-compiled code), so they run with every check but the leak check.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -R '^(Canvas)?RenderTest[.]'

# The parser of the highscore server's answer under libFuzzer, for a bounded time.
if command -v clang++ > /dev/null; then
  cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ > build-fuzz.configure.log 2>&1 ||
    { cat build-fuzz.configure.log; exit 1; }
  cmake --build build-fuzz -j "$jobs"
  corpus=$(mktemp -d)
  cp tests/fuzz/corpus/* "$corpus"/
  build-fuzz/highscore_entry_fuzzer "$corpus" -max_total_time="${VELMORA_FUZZ_SECONDS:-20}" -print_final_stats=1 \
    > build-fuzz/last-run.log 2>&1 || { tail -40 build-fuzz/last-run.log; exit 1; }
  rm -rf "$corpus"
fi

# The headless program boots the real game to its main menu; the window backend draws it offscreen.
build-test/src/velmora --headless --seconds 3 --trace --data-dir "$(mktemp -d)" | grep -q "^mode MainMenu$"
SDL_VIDEODRIVER=offscreen build-test/src/velmora --screenshot "$(mktemp -d)/menu.png" --seconds 2 \
  --data-dir "$(mktemp -d)" 2> /dev/null
# The web build in Debian's headless Chromium (its highscore upload against build-test's server).
VELMORA_HIGHSCORE_SERVER="$PWD/build-test/tools/highscore-server/velmora-highscore-server" scripts/web-test.sh
echo "all tests passed"
