#!/bin/bash
# The check behind the start-up and replay comparisons: both floors, bench/baseline (static
# glibc) and bench/floor (no C library), make the system calls that the release program
# build/fiveword makes, in the same order, with the same arguments but addresses and text
# contents, writes of the same sizes and the same results. What each C library makes at
# start, before the program's own first call, is shown apart and not compared.
#
# Three inputs: one ESC (start, statistics screen, leave), two scripted lost games and no
# key at all (the end of the input). Prints the difference (- program, + floor) and fails
# on any. Then checks that the floors' tables (bench/recorded_calls.h) are what the
# program makes now, recording them again (bench/record_calls.sh) into a scratch file.
#
# Usage: bench/syscalls.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"

command -v strace >/dev/null || { echo "strace is needed: apt-get install strace"; exit 2; }
build_release
build_bench
make_workdir
cd "$WORKDIR"

status=0
# Leaves the three inputs behind.
if check_recorded_calls; then
    echo "bench/recorded_calls.h: the calls build/fiveword makes now"
else
    status=1
fi
for floor in "$BASELINE" "$FLOOR"; do
    name=$(basename "$floor")
    if same_calls "$floor" esc games end >"$name.diff"; then
        echo "$name: the same system calls as build/fiveword, line for line" \
            "($(wc -l <calls.fiveword.esc) for ESC, $(wc -l <calls.fiveword.games) for two games," \
            "$(wc -l <calls.fiveword.end) for the end of the input)"
    else
        echo "$name: DIFFERS from build/fiveword (- program, + $name):"
        cat "$name.diff"
        status=1
    fi
done
for name in fiveword baseline floor; do
    start=$(c_library_start <"trace.$name.esc" | paste -sd ' ')
    echo "C library start of $name: $(c_library_start <"trace.$name.esc" | wc -l) calls${start:+ ($start)}"
done
exit $status
