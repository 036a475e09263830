#!/bin/bash
# Memory: valgrind memcheck over a scripted run of several lost games on the bench
# preset's build of the program (release flags, linked dynamically: the static release
# binary would hide the allocator from valgrind; --as-needed keeps the C++ runtime from
# being loaded). Passes only with "total heap usage: 0 allocs" and no error.
#
# The run starts in a directory with a statistics file, so the record is read at start and
# updated after every game.
#
# Usage: bench/memcheck.sh [GAMES]   (defaults to 5)
set -euo pipefail
source "$(dirname "$0")/common.sh"

GAMES=${1:-5}

build_bench
make_workdir
cd "$WORKDIR"

word=$(pick_word)
write_lost_games games "$GAMES" "$word"
log "memcheck: $GAMES lost games of '$word', $(wc -c <games) keys"
echo "libraries the program loads: $(readelf -d "$BENCH_PROGRAM" | awk '/NEEDED/ { printf "%s ", $NF }')"
status=0
valgrind --tool=memcheck --leak-check=full --error-exitcode=99 --log-file=memcheck.log \
    "$BENCH_PROGRAM" <games >/dev/null || status=$?
grep -E 'HEAP SUMMARY|in use at exit|total heap usage|ERROR SUMMARY|All heap blocks' memcheck.log |
    sed 's/^==[0-9]*== *//'

ok=1
if ((status != 0)); then
    echo "the program exited with status $status (0 expected: the input ends with ESC)"
    ok=0
fi
if ! grep -q 'total heap usage: 0 allocs, 0 frees, 0 bytes allocated' memcheck.log; then
    echo "the program allocated from the heap"
    ok=0
fi
if ! grep -q 'ERROR SUMMARY: 0 errors from 0 contexts' memcheck.log; then
    echo "memcheck found errors:"
    cat memcheck.log
    ok=0
fi
# The records that were read and written must show every game.
games_recorded=$(od -An -tu8 -N8 stats.txt | tr -d ' ')
if [ "$games_recorded" != "$GAMES" ]; then
    echo "the record counts $games_recorded finished games, $GAMES expected"
    ok=0
fi
if ((ok)); then
    echo "memcheck goal met: 0 allocations, 0 errors, $GAMES games recorded"
else
    echo "memcheck goal MISSED"
    exit 1
fi
