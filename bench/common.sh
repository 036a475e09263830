# shellcheck shell=bash
# Shared by the benchmark scripts: the builds, the scripted inputs and a scratch working
# directory. Sourced, not run.
# shellcheck disable=SC2034  # the paths are used by the scripts that source this file

FIVEWORD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The release program: static, stripped, against musl.
RELEASE_PROGRAM=$FIVEWORD_ROOT/build/fiveword
BENCH_DIR=$FIVEWORD_ROOT/build-bench
# The bench preset's own build of the program: the release flags, against the system's C
# library, linked dynamically and not stripped, so that valgrind sees the allocator and the
# function names.
BENCH_PROGRAM=$BENCH_DIR/fiveword
# The two floors: the program's system calls and nothing else (replayed by floor_calls.h
# from recorded_calls.h), after the
# start of static glibc (baseline) or with no C library (floor).
BASELINE=$BENCH_DIR/bench/baseline
FLOOR=$BENCH_DIR/bench/floor
NOOP=$BENCH_DIR/bench/noop

log() {
    printf '== %s\n' "$*" >&2
}

build_release() {
    log "building the release program"
    (cd "$FIVEWORD_ROOT" && cmake --preset release >/dev/null &&
        cmake --build --preset release --target fiveword >/dev/null)
}

build_bench() {
    log "building the bench preset"
    (cd "$FIVEWORD_ROOT" && cmake --preset bench >/dev/null &&
        cmake --build --preset bench >/dev/null)
}

# A word of the allowed list that is not an answer: six rows of it lose every game,
# whatever the target. WORD in the environment chooses another.
pick_word() {
    if [ -n "${WORD:-}" ]; then
        printf '%s\n' "$WORD"
        return
    fi
    LC_ALL=C comm -23 <(LC_ALL=C sort "$FIVEWORD_ROOT/words/allowed.txt") \
        <(LC_ALL=C sort "$FIVEWORD_ROOT/words/answers.txt") | awk 'NR == 1'
}

# Keys of FILE: the key that leaves the statistics screen, then GAMES lost games (six rows
# of WORD and Enter), each but the last left by one key, then ESC.
# 1 + 37 * GAMES keys.
write_lost_games() {
    local file=$1 games=$2 word=$3 game="" row i
    for row in 1 2 3 4 5 6; do
        game+="$word"$'\n'
    done
    {
        printf 'x'
        for ((i = 1; i <= games; ++i)); do
            printf '%s' "$game"
            if ((i < games)); then
                printf 'x'
            fi
        done
        printf '\033'
    } >"$file"
}

# Keys of FILE: the key that leaves the statistics screen, KEYS keys of one game in turn a
# letter and DEL (every one redraws the game screen), then ESC. 2 + KEYS keys.
write_typing() {
    local file=$1 keys=$2 i
    {
        printf 'x'
        for ((i = 0; i < keys; ++i)); do
            if ((i % 2 == 0)); then printf 'a'; else printf '\177'; fi
        done
        printf '\033'
    } >"$file"
}

# A scratch working directory holding a record of no games (64 zero bytes), removed on exit.
make_workdir() {
    WORKDIR=$(mktemp -d "${TMPDIR:-/tmp}/fiveword-bench.XXXXXX")
    trap 'rm -rf "$WORKDIR"' EXIT
    reset_record
}

reset_record() {
    head -c 64 /dev/zero >"$WORKDIR/stats.txt"
}

# Column of a hyperfine CSV export, row 1 = first command.
csv_field() {
    local file=$1 row=$2 column=$3
    awk -F, -v row="$row" -v column="$column" 'NR == row + 1 { print $column }' "$file"
}

# The allowed non-answer word whose lookup costs most: the last one of the largest bucket
# (the lookup scans the bucket of the first letter from its start).
pick_dearest_word() {
    local letter
    letter=$(cut -c1 "$FIVEWORD_ROOT/words/allowed.txt" | LC_ALL=C sort | uniq -c |
        sort -k1,1nr | awk 'NR == 1 { print $2 }')
    LC_ALL=C comm -23 <(LC_ALL=C sort "$FIVEWORD_ROOT/words/allowed.txt") \
        <(LC_ALL=C sort "$FIVEWORD_ROOT/words/answers.txt") | awk -v letter="$letter" 'substr($0, 1, 1) == letter { last = $0 } END { print last }'
}

# The system calls that a C library makes at start, before the program's own: none of them
# is one that fiveword makes.
C_LIBRARY_START_CALLS='brk|arch_prctl|set_tid_address|set_robust_list|rseq|prlimit64|readlink|getrandom|mprotect'

# The system calls of PROGRAM on the keys of INPUT, one a line, from strace, with
# addresses, text contents and process ids taken out and sizes and flags kept (of a
# filesystem, its type only); the record starts empty. The exec is left out.
syscall_trace() {
    local input=$1 program=$2
    reset_record
    strace -o "$WORKDIR/trace" "$program" <"$input" >/dev/null 2>&1 || true
    sed -E -e 's/"([^"\\]|\\.)*"(\.\.\.)?/"…"/g' -e 's/0x[0-9a-f]+/ADDR/g' -e 's/ += /=/' \
        -e '/^set_tid_address\(/s/=.*//' -e 's/^(fstatfs\([0-9]+, \{f_type=[^,]*),.*\}\)=/\1, …})=/' \
        "$WORKDIR/trace" | sed 1d
}

# The calls of a trace that the program makes itself: the C library's start taken off.
own_calls() {
    awk -v start="^($C_LIBRARY_START_CALLS)\\(" 'own || $0 !~ start { own = 1; print }'
}

# The calls of a trace that the C library makes at start, by name.
c_library_start() {
    awk -v start="^($C_LIBRARY_START_CALLS)\\(" '$0 !~ start { exit } { sub(/\(.*/, ""); print }'
}

# Whether FLOOR makes build/fiveword's own system calls, line for line, for the keys of
# each INPUT file; prints the difference where it does not. Both traces are left in
# calls.PROGRAM.INPUT files of the working directory.
same_calls() {
    local floor=$1 input name same=0
    shift
    name=$(basename "$floor")
    for input in "$@"; do
        syscall_trace "$input" "$RELEASE_PROGRAM" >"trace.fiveword.$input"
        syscall_trace "$input" "$floor" >"trace.$name.$input"
        own_calls <"trace.fiveword.$input" >"calls.fiveword.$input"
        own_calls <"trace.$name.$input" >"calls.$name.$input"
        if ! diff -u --label "build/fiveword ($input)" --label "$name ($input)" \
            "calls.fiveword.$input" "calls.$name.$input"; then
            same=1
        fi
    done
    return $same
}

# The floors' tables: build/fiveword's own calls on one ESC, on two scripted lost games and
# on no key at all, each from an empty record, recorded by strace with every value shown
# as a number and every record in full, and made into C by record_calls.py; written to
# OUTPUT. The inputs are left in the working directory (esc, games, end).
RECORDED_CALLS=$FIVEWORD_ROOT/bench/recorded_calls.h
record_calls() {
    local output=$1 input
    command -v strace >/dev/null || { log "strace is needed: apt-get install strace"; exit 2; }
    printf '\033' >esc
    write_lost_games games 2 "$(pick_word)"
    : >end
    for input in esc games end; do
        reset_record
        strace -X raw -v -s 4096 -o "raw.$input" "$RELEASE_PROGRAM" <"$input" >/dev/null 2>&1 || true
        sed 1d "raw.$input" | own_calls >"recorded.$input"
    done
    python3 "$FIVEWORD_ROOT/bench/record_calls.py" recorded.esc recorded.games recorded.end \
        >"$output"
}

# Fails unless the checked-in tables are what build/fiveword makes now, printing the
# difference (- checked in, + recorded now).
check_recorded_calls() {
    record_calls recorded_calls.now
    if ! diff -u --label "bench/recorded_calls.h" --label "recorded now" \
        "$RECORDED_CALLS" recorded_calls.now; then
        log "bench/recorded_calls.h is not what build/fiveword makes now:" \
            "re-record with bench/record_calls.sh"
        return 1
    fi
}

# Fails unless both floors make the program's calls for the keys of each INPUT file: a
# comparison of times means nothing otherwise.
require_same_calls() {
    command -v strace >/dev/null || { log "strace is needed: apt-get install strace"; exit 2; }
    local floor
    for floor in "$BASELINE" "$FLOOR"; do
        if ! same_calls "$floor" "$@" >"$WORKDIR/calls.diff"; then
            cat "$WORKDIR/calls.diff" >&2
            log "$(basename "$floor") does not make the system calls of build/fiveword" \
                "(- program, + floor): re-record with bench/record_calls.sh" \
                "(bench/syscalls.sh tells whether the recording is current)"
            exit 1
        fi
    done
}
