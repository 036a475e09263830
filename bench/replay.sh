#!/bin/bash
# Replay: 1,000 scripted lost games read from a file, output to /dev/null, by the release
# program (build/fiveword), side by side in one hyperfine run with the two floors that make
# the same system calls for the same keys: bench/baseline (static glibc) and bench/floor
# (no C library). Reports keys per second of each and the ratios of their times. Goal: the
# program's mean time at most 1.5 times the glibc baseline's.
#
# Each game is six rows of an allowed word that is not an answer, so every game is lost
# whatever the target, then one key leaves the game-over screen; ESC ends the last one.
# Before anything is timed, both floors must make the program's system calls for two such
# games (bench/syscalls.sh); the script fails otherwise. The runs are started by
# bench/with_input, which puts the file on the standard input without a shell.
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

GOAL=1.5
word=$(pick_word)
write_lost_games check 2 "$word"
require_same_calls check
write_lost_games games "$GAMES" "$word"
keys=$(wc -c <games)
log "$GAMES lost games of '$word': $keys keys; hyperfine, $RUNS runs"

# Each must leave by the closing ESC, with status 0.
for program in "$RELEASE_PROGRAM" "$BASELINE" "$FLOOR"; do
    "$BENCH_DIR/bench/with_input" games "$program"
done

shell=(-N)
if ! hyperfine --help | grep -q -- '--shell=none'; then
    shell=()
fi
hyperfine "${shell[@]}" --warmup "$WARMUP" --runs "$RUNS" --export-csv replay.csv \
    -n fiveword "$BENCH_DIR/bench/with_input games $RELEASE_PROGRAM" \
    -n baseline "$BENCH_DIR/bench/with_input games $BASELINE" \
    -n floor "$BENCH_DIR/bench/with_input games $FLOOR" >replay.log 2>&1 ||
    { cat replay.log; exit 1; }
grep -E '^(Benchmark|  Time|  Range)' replay.log

# Rows of the CSV: 1 fiveword, 2 baseline, 3 floor; column 2 the mean.
awk -F, -v k="$keys" -v goal="$GOAL" 'NR > 1 { mean[NR - 1] = $2; name[NR - 1] = $1 }
END {
    for (i = 1; i <= 3; ++i) {
        printf "%s: %.1f ms for %d keys = %.0f keys/s (%.2f us per key)\n",
            name[i], mean[i] * 1e3, k, k / mean[i], mean[i] / k * 1e6
    }
    printf "ratio fiveword / baseline (time): %.3f (goal <= %.1f)\n", mean[1] / mean[2], goal
    printf "ratio fiveword / floor (time): %.3f\n", mean[1] / mean[3]
    if (mean[1] / mean[2] <= goal) {
        print "replay goal met"
    } else {
        print "replay goal MISSED"
        exit 1
    }
}' replay.csv
