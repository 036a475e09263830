#!/bin/bash
# The check behind the start-up and replay comparisons: the release program and the
# baseline make the same system calls, in the same order, with writes of the same sizes.
# Two inputs: one ESC (start and leave) and two lost games. Prints the variant of the
# baseline that matches, or the difference with each variant.
#
# Usage: bench/syscalls.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"

command -v strace >/dev/null || { echo "strace is needed: apt-get install strace"; exit 2; }
build_release
build_bench
make_workdir
cd "$WORKDIR"

printf '\033' >esc
write_lost_games games 2 "$(pick_word)"
status=1
for variant in plain masked-read; do
    argument=()
    [ "$variant" = plain ] || argument=("$variant")
    same=1
    for input in esc games; do
        syscall_trace "$input" "$RELEASE_PROGRAM" >"program.$input"
        syscall_trace "$input" "$BASELINE" "${argument[@]}" >"baseline.$input"
        if ! cmp -s "program.$input" "baseline.$input"; then
            same=0
        fi
    done
    if ((same)); then
        echo "baseline ($variant): the same system calls as build/fiveword" \
            "($(wc -l <program.esc) for ESC, $(wc -l <program.games) for two games)"
        status=0
    else
        echo "baseline ($variant): differs from build/fiveword (< program, > baseline):"
        for input in esc games; do
            diff "program.$input" "baseline.$input" | head -n 20 || true
        done
    fi
done
exit $status
