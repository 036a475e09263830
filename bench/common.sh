# Shared by the benchmark scripts: the builds, the scripted inputs and a scratch working
# directory. Sourced, not run.
# shellcheck disable=SC2034  # the paths are used by the scripts that source this file

FIVEWORD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RELEASE_PROGRAM=$FIVEWORD_ROOT/build/fiveword
BENCH_DIR=$FIVEWORD_ROOT/build-bench
# The bench preset's own build of the program: the release flags, linked dynamically and
# not stripped, so that valgrind sees the allocator and the function names.
BENCH_PROGRAM=$BENCH_DIR/fiveword
BASELINE=$BENCH_DIR/bench/baseline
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

# The system calls of PROGRAM [ARGUMENT...] on the keys of INPUT, one a line, with
# addresses, text contents and process ids taken out and sizes and flags kept; the record
# starts empty.
syscall_trace() {
    local input=$1
    shift
    reset_record
    strace -o "$WORKDIR/trace" "$@" <"$input" >/dev/null 2>&1 || true
    sed -E -e 's/"([^"\\]|\\.)*"(\.\.\.)?/"…"/g' -e 's/0x[0-9a-f]+/ADDR/g' -e 's/ += /=/' \
        -e '/^(set_tid_address|readlink)\(/s/=.*//' "$WORKDIR/trace" | sed 1d
}

# The baseline command whose system calls match those of the release program: the plain
# variant or the masked-read one (see baseline.c). Needs strace; without it, the plain one.
baseline_command() {
    local keys="$WORKDIR/variant-keys" variant
    if ! command -v strace >/dev/null; then
        log "strace is missing (apt-get install strace): the baseline's variant is not checked"
        echo "$BASELINE"
        return
    fi
    write_lost_games "$keys" 1 "$(pick_word)"
    local program
    program=$(syscall_trace "$keys" "$RELEASE_PROGRAM")
    for variant in "" masked-read; do
        if [ "$program" = "$(syscall_trace "$keys" "$BASELINE" $variant)" ]; then
            echo "$BASELINE${variant:+ $variant}"
            return
        fi
    done
    log "WARNING: no variant of the baseline makes the program's system calls;" \
        "see bench/syscalls.sh. The plain one is used."
    echo "$BASELINE"
}
