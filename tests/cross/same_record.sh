#!/bin/bash
# The same keys and the same record give the same statistics screen and the same record
# file on another architecture as on the reference one: the statistics screen of a record
# of multi-byte counters, and a lost game added to it, byte for byte.
#
# Usage: same_record.sh WORDS_DIR REFERENCE_PROGRAM -- COMMAND...
# COMMAND runs the program under test (an emulator and its arguments, then the program).
set -euo pipefail
words=$1 reference=$2
[ "$3" = "--" ] || { echo "usage: $0 WORDS_DIR REFERENCE_PROGRAM -- COMMAND..." >&2; exit 2; }
shift 3
# The programs are run from directories of their own: paths are made absolute.
reference=$(realpath "$reference")
command=()
for argument in "$@"; do
    [ -e "$argument" ] && argument=$(realpath "$argument")
    command+=("$argument")
done
set -- "${command[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/fiveword-same-record.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Eight unsigned 64-bit counters, lowest byte first: games, won on rows 1 to 6, lost.
counter_block() {
    local counter i
    for counter in "$@"; do
        for i in 0 1 2 3 4 5 6 7; do
            printf '%b' "\\$(printf '%03o' $(((counter >> (8 * i)) & 255)))"
        done
    done
}

# Six words that may be guessed but are never the target: the game is always lost.
mapfile -t guesses < <(comm -23 "$words/allowed.txt" "$words/answers.txt" | head -n 6)
[ "${#guesses[@]}" -eq 6 ] || fail "fewer than six words are allowed and never answers"

counters=(70000 1 300 4000 9000 20000 30000 6699)
after=(70001 1 300 4000 9000 20000 30000 6700)

# Runs one program in a directory of its own holding the record, with the keys as its
# standard input; leaves there its output and the record as it ends.
play() {
    local dir=$1 keys=$2
    shift 2
    mkdir -p "$dir"
    counter_block "${counters[@]}" >"$dir/stats.txt"
    local status=0
    (cd "$dir" && printf '%b' "$keys" | "$@" >output) || status=$?
    [ "$status" -eq 0 ] || fail "$* in $dir exited with status $status (0 expected)"
}

# The statistics screen and ESC at once: the whole output the same.
play "$work/screen/reference" '\033' "$reference"
play "$work/screen/tested" '\033' "$@"
cmp "$work/screen/reference/output" "$work/screen/tested/output" ||
    fail "the statistics screen differs from the reference program's"
grep -qF '70000' "$work/screen/tested/output" || fail "the statistics screen shows no total of 70000"

# A lost game: a key to start, six rows that miss, ESC at the end screen.
keys=x
for word in "${guesses[@]}"; do
    keys+="$word\\n"
done
keys+='\033'
play "$work/game/reference" "$keys" "$reference"
play "$work/game/tested" "$keys" "$@"
counter_block "${after[@]}" >"$work/expected"
cmp "$work/expected" "$work/game/reference/stats.txt" ||
    fail "the reference program did not record the lost game as the format gives it"
cmp "$work/game/reference/stats.txt" "$work/game/tested/stats.txt" ||
    fail "the record files differ"
echo "ok: the same statistics screen and the same record file as the reference program"
