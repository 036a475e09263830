#!/bin/bash
# Start-up and leave: the release program (static, stripped build/fiveword) reading one
# ESC from a file, against the baseline program that makes the same system calls and
# nothing else (bench/baseline.c). Goal: the program's mean time at most 1.2 times the
# baseline's.
#
# hyperfine 1.15 (Debian's) has no --input, so the key file has to be put on the standard
# input by something else, the same for both programs. Two ways are measured:
#   sh:          sh -c 'exec PROGRAM < esc > /dev/null'
#   with_input:  bench/with_input esc PROGRAM (a static launcher that redirects and execs)
# The baseline's variant is the one whose system calls match the program's (checked with
# strace, see bench/syscalls.sh). Each way also runs a static program that exits at once (bench/noop.c): the cost of the
# launch that every run pays, whatever the program. The goal is judged on both ratios.
#
# Usage: bench/startup.sh [RUNS]   (RUNS defaults to 2000; WARMUP to 50)
set -euo pipefail
source "$(dirname "$0")/common.sh"

RUNS=${1:-${RUNS:-2000}}
WARMUP=${WARMUP:-50}
GOAL=1.2

build_release
build_bench
make_workdir
printf '\033' >"$WORKDIR/esc"
cd "$WORKDIR"
baseline_cmd=$(baseline_command)
log "baseline: $baseline_cmd"

shell=(-N)
if ! hyperfine --help | grep -q -- '--shell=none'; then
    shell=()
fi

WITH_INPUT=$BENCH_DIR/bench/with_input
met=1
for way in sh with_input; do
    declare -a commands=()
    for name in fiveword baseline noop; do
        case $name in
        fiveword) program=$RELEASE_PROGRAM ;;
        baseline) program=$baseline_cmd ;;
        noop) program=$NOOP ;;
        esac
        case $way in
        sh) commands+=(-n "$name" "sh -c 'exec $program < esc > /dev/null'") ;;
        with_input) commands+=(-n "$name" "$WITH_INPUT esc $program") ;;
        esac
    done
    log "$way: hyperfine, $RUNS runs, $WARMUP warm-up runs, in a directory with a stats.txt"
    hyperfine "${shell[@]}" --warmup "$WARMUP" --runs "$RUNS" --export-csv "$way.csv" \
        "${commands[@]}" >"$way.log" 2>&1 || { cat "$way.log"; exit 1; }
    grep -E '^(Benchmark|  Time|  Range)' "$way.log"

    program=$(csv_field "$way.csv" 1 2)
    baseline=$(csv_field "$way.csv" 2 2)
    noop=$(csv_field "$way.csv" 3 2)
    awk -v way="$way" -v pm="$(csv_field "$way.csv" 1 4)" -v bm="$(csv_field "$way.csv" 2 4)" \
        -v pn="$(csv_field "$way.csv" 1 7)" -v bn="$(csv_field "$way.csv" 2 7)" 'BEGIN {
        printf "%s: median fiveword %.1f us, baseline %.1f us (ratio %.3f); min %.1f us, %.1f us (ratio %.3f)\n",
            way, pm * 1e6, bm * 1e6, pm / bm, pn * 1e6, bn * 1e6, pn / bn
    }'
    awk -v way="$way" -v p="$program" -v b="$baseline" -v s="$noop" -v goal="$GOAL" 'BEGIN {
        printf "%s: mean fiveword %.1f us, baseline %.1f us, noop %.1f us\n",
            way, p * 1e6, b * 1e6, s * 1e6
        printf "%s: ratio fiveword / baseline = %.3f (goal <= %.1f)\n", way, p / b, goal
        printf "%s: above the launch (noop): fiveword %+.1f us, baseline %+.1f us\n",
            way, (p - s) * 1e6, (b - s) * 1e6
    }'
    if ! awk -v p="$program" -v b="$baseline" -v g="$GOAL" 'BEGIN { exit !(p / b <= g) }'; then
        met=0
    fi
done

if ((met)); then
    echo "startup goal met"
else
    echo "startup goal MISSED"
    exit 1
fi
