#!/bin/bash
# Start-up and leave: the release program (build/fiveword: static, stripped, against musl)
# reading one ESC from a file, side by side in one hyperfine run with the two floors that
# make the same system calls and nothing else: bench/floor (no C library) and
# bench/baseline (static glibc), and with a static program that exits at once
# (bench/noop), the cost of the launch that every run pays. Goal: the program's mean time
# at most 1.2 times the freestanding floor's. Also reported: the sizes of the binaries and
# the peak resident memory (VmHWM) of each run.
#
# Before anything is timed, both floors must make the program's system calls for this
# input (bench/syscalls.sh); the script fails otherwise.
#
# hyperfine 1.15 (Debian's) has no --input, so the key file has to be put on the standard
# input by something else, the same for every program. Two ways are measured:
#   sh:          sh -c 'exec PROGRAM < esc > /dev/null'
#   with_input:  bench/with_input esc PROGRAM (a static launcher that redirects and execs)
# The goal is judged on both ratios.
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
require_same_calls esc

shell=(-N)
if ! hyperfine --help | grep -q -- '--shell=none'; then
    shell=()
fi

NAMES=(fiveword floor baseline noop)
program_of() {
    case $1 in
    fiveword) echo "$RELEASE_PROGRAM" ;;
    floor) echo "$FLOOR" ;;
    baseline) echo "$BASELINE" ;;
    noop) echo "$NOOP" ;;
    esac
}

WITH_INPUT=$BENCH_DIR/bench/with_input
met=1
for way in sh with_input; do
    declare -a commands=()
    for name in "${NAMES[@]}"; do
        program=$(program_of "$name")
        case $way in
        sh) commands+=(-n "$name" "sh -c 'exec $program < esc > /dev/null'") ;;
        with_input) commands+=(-n "$name" "$WITH_INPUT esc $program") ;;
        esac
    done
    log "$way: hyperfine, $RUNS runs, $WARMUP warm-up runs, in a directory with a stats.txt"
    hyperfine "${shell[@]}" --warmup "$WARMUP" --runs "$RUNS" --export-csv "$way.csv" \
        "${commands[@]}" >"$way.log" 2>&1 || { cat "$way.log"; exit 1; }
    grep -E '^(Benchmark|  Time|  Range)' "$way.log"

    # Rows of the CSV: 1 fiveword, 2 floor, 3 baseline, 4 noop; columns 2 mean, 4 median.
    awk -F, -v way="$way" -v goal="$GOAL" 'NR > 1 { mean[NR - 1] = $2; median[NR - 1] = $4 }
    END {
        printf "%s: mean fiveword %.1f us, floor %.1f us, baseline %.1f us, noop %.1f us\n",
            way, mean[1] * 1e6, mean[2] * 1e6, mean[3] * 1e6, mean[4] * 1e6
        printf "%s: ratio fiveword / floor = %.3f (goal <= %.1f), median %.3f\n",
            way, mean[1] / mean[2], goal, median[1] / median[2]
        printf "%s: ratio fiveword / baseline = %.3f, median %.3f\n",
            way, mean[1] / mean[3], median[1] / median[3]
        printf "%s: above the launch (noop): fiveword %+.1f us, floor %+.1f us, baseline %+.1f us\n",
            way, (mean[1] - mean[4]) * 1e6, (mean[2] - mean[4]) * 1e6, (mean[3] - mean[4]) * 1e6
        exit !(mean[1] / mean[2] <= goal)
    }' "$way.csv" || met=0
done

# Size on disk, and the peak resident memory (VmHWM in /proc) of a run caught at its first
# key wait, when its output so far is out: the enter sequence (33 bytes), the clear (4)
# and the statistics screen (152). ESC then ends it.
screen_bytes=189
for name in fiveword floor baseline; do
    program=$(program_of "$name")
    rm -f keys screen && mkfifo keys
    "$program" <keys >screen &
    pid=$!
    exec 4>keys
    until [ "$(stat -c %s screen 2>/dev/null || echo 0)" -ge "$screen_bytes" ]; do
        sleep 0.01
    done
    hwm=$(awk '/^VmHWM:/ { print $2, $3 }' "/proc/$pid/status")
    printf '\033' >&4
    exec 4>&-
    wait "$pid"
    printf '%s: %d bytes on disk, peak resident memory (VmHWM) %s\n' \
        "$name" "$(stat -c %s "$program")" "$hwm"
done

if ((met)); then
    echo "startup goal met"
else
    echo "startup goal MISSED"
    exit 1
fi
