#!/bin/bash
# Replay: 1,000 scripted lost games read from a file, output to /dev/null, by the release
# program (build/fiveword) and by the baseline program that makes the same system calls
# for the same keys (bench/baseline.c). Reports keys per second of each and the ratio of
# their times.
#
# Each game is six rows of an allowed word that is not an answer, so every game is lost
# whatever the target, then one key leaves the game-over screen; ESC ends the last one.
# The baseline's variant is the one whose system calls match the program's (checked with
# strace, see bench/syscalls.sh). The runs are started by bench/with_input, which puts the file on the standard input
# without a shell.
#
# Usage: bench/replay.sh [GAMES [RUNS]]   (defaults 1000 and 20; WARMUP defaults to 2)
set -euo pipefail
source "$(dirname "$0")/common.sh"

GAMES=${1:-1000}
RUNS=${2:-20}
WARMUP=${WARMUP:-2}

build_release
build_bench
make_workdir
cd "$WORKDIR"

baseline_cmd=$(baseline_command)
log "baseline: $baseline_cmd"
word=$(pick_word)
write_lost_games games "$GAMES" "$word"
keys=$(wc -c <games)
log "$GAMES lost games of '$word': $keys keys; hyperfine, $RUNS runs"

# Both must leave by the closing ESC, with status 0, and make the same system calls.
"$BENCH_DIR/bench/with_input" games "$RELEASE_PROGRAM"
# shellcheck disable=SC2086  # the baseline command may carry its variant argument
"$BENCH_DIR/bench/with_input" games $baseline_cmd

shell=(-N)
if ! hyperfine --help | grep -q -- '--shell=none'; then
    shell=()
fi
hyperfine "${shell[@]}" --warmup "$WARMUP" --runs "$RUNS" --export-csv replay.csv \
    -n fiveword "$BENCH_DIR/bench/with_input games $RELEASE_PROGRAM" \
    -n baseline "$BENCH_DIR/bench/with_input games $baseline_cmd" >replay.log 2>&1 ||
    { cat replay.log; exit 1; }
grep -E '^(Benchmark|  Time|  Range)' replay.log

program=$(csv_field replay.csv 1 2)
baseline=$(csv_field replay.csv 2 2)
awk -v p="$program" -v b="$baseline" -v k="$keys" 'BEGIN {
    printf "fiveword: %.1f ms for %d keys = %.0f keys/s (%.2f us per key)\n", p * 1e3, k, k / p, p / k * 1e6
    printf "baseline: %.1f ms for %d keys = %.0f keys/s (%.2f us per key)\n", b * 1e3, k, k / b, b / k * 1e6
    printf "ratio fiveword / baseline (time): %.3f\n", p / b
}'
