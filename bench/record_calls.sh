#!/bin/bash
# Records the system calls of the release program, build/fiveword, into the tables that
# both floors of the benchmarks replay (bench/recorded_calls.h): with strace, on one ESC,
# on two scripted lost games and on no key at all, each from an empty record. Run it after
# a change of the program's calls, and commit the tables with the change.
#
# Usage: bench/record_calls.sh           write bench/recorded_calls.h
#        bench/record_calls.sh --check   fail unless it holds what the program makes now
set -euo pipefail
source "$(dirname "$0")/common.sh"

case "${1:-}" in
"" | --check) ;;
*) echo "usage: bench/record_calls.sh [--check]" >&2; exit 2 ;;
esac
build_release
make_workdir
cd "$WORKDIR"
if [ "${1:-}" = --check ]; then
    check_recorded_calls
    echo "bench/recorded_calls.h: the calls build/fiveword makes now"
else
    record_calls recorded_calls.h
    cp recorded_calls.h "$RECORDED_CALLS"
    echo "bench/recorded_calls.h: recorded ($(grep -c '^    {SYS_' recorded_calls.h) calls)"
fi
