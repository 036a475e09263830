#!/bin/bash
# User-space instructions per key while a game is played, counted by callgrind. Every key
# of a game redraws the whole game screen; the start-up and the exit cost the same in a
# run of N keys as in a run of 2N keys, so the difference of the two counts divided by N is
# the cost of one key alone. Goal: at most 10,000 instructions per key.
#
# Three inputs, each at two lengths:
#   typing        one game, a letter and DEL in turn (no row judged)
#   lost games    whole lost games: six rows of an allowed word that is not an answer and
#                 Enter, then a key to leave the game-over screen (37 keys a game); the
#                 word is the first of its kind, whose lookup is among the cheapest
#   dearest word  the same with the last such word of the largest first-letter bucket,
#                 whose lookup scans the whole bucket
# The bench preset's build of the program (release flags, not stripped) is measured, with
# a breakdown by function; the shipped build/fiveword (static, stripped) is counted too.
#
# Usage: bench/per_key.sh [KEYS [GAMES]]   (defaults 1000 and 20)
set -euo pipefail
source "$(dirname "$0")/common.sh"

KEYS=${1:-1000}
GAMES=${2:-20}
GOAL=10000

build_release
build_bench
make_workdir
cd "$WORKDIR"

# Instructions executed by PROGRAM on the keys of INPUT; the profile goes to OUT.
count() {
    local program=$1 input=$2 out=$3
    local status=0
    reset_record
    valgrind --tool=callgrind --callgrind-out-file="$out" "$program" <"$input" \
        >/dev/null 2>"$out.log" || status=$?
    if ((status != 0)); then
        echo "$program exited with status $status on $input (0 expected)" >&2
        cat "$out.log" >&2
        return 1
    fi
    awk '/Collected :/ { print $NF }' "$out.log"
}

# Self cost of every function, "instructions<TAB>function", from a profile.
functions() {
    callgrind_annotate --threshold=100 "$1" 2>/dev/null | awk '
        /^-+$/ { section++ ; next }
        section >= 3 && $1 ~ /^[0-9,]+$/ && NF >= 2 {
            n = $1; gsub(",", "", n)
            name = $0; sub(/^ *[0-9,]+ +(\([ 0-9.%]+\) +)?/, "", name)
            sub(/ \[[^]]*\]$/, "", name)
            print n "\t" name
        }'
}

# Per-key self cost of each function: (profile of 2N minus profile of N) / keys.
breakdown() {
    local small=$1 large=$2 keys=$3
    join -t $'\t' -1 2 -2 2 -a 2 -e 0 -o 0,1.1,2.1 \
        <(functions "$small" | sort -t $'\t' -k2,2) <(functions "$large" | sort -t $'\t' -k2,2) |
        awk -F'\t' -v keys="$keys" '{ d = ($3 - $2) / keys; if (d >= 1) printf "%10.0f  %s\n", d, $1 }' |
        sort -rn
}

declare -A per_key
# measure LABEL SMALL_INPUT LARGE_INPUT KEYS [LOOKUPS]: LOOKUPS, the rows judged in the
# difference, turns the lookup's share into instructions per lookup.
measure() {
    local label=$1 small_input=$2 large_input=$3 keys=$4 lookups=${5:-0} small large
    small=$(count "$BENCH_PROGRAM" "$small_input" "$label.small.out")
    large=$(count "$BENCH_PROGRAM" "$large_input" "$label.large.out")
    per_key[$label]=$(awk -v s="$small" -v l="$large" -v k="$keys" 'BEGIN { printf "%.0f", (l - s) / k }')
    printf '%s: %s - %s instructions over %s keys = %s per key\n' \
        "$label" "$large" "$small" "$keys" "${per_key[$label]}"
    local shipped_small shipped_large
    shipped_small=$(count "$RELEASE_PROGRAM" "$small_input" "$label.shipped-small.out")
    shipped_large=$(count "$RELEASE_PROGRAM" "$large_input" "$label.shipped-large.out")
    printf '%s, build/fiveword: %s per key\n' "$label" \
        "$(awk -v s="$shipped_small" -v l="$shipped_large" -v k="$keys" 'BEGIN { printf "%.0f", (l - s) / k }')"
    echo "$label: where the instructions of one key go (self cost, per key):"
    breakdown "$label.small.out" "$label.large.out" "$keys" | tee "$label.breakdown"
    if ((lookups > 0)); then
        awk -v keys="$keys" -v lookups="$lookups" '/word_exists/ {
            printf "word_exists: %.0f instructions per row looked up\n", $1 * keys / lookups }' \
            "$label.breakdown"
    fi
    echo
}

word=$(pick_word)
dearest=$(pick_dearest_word)
log "typing: $KEYS and $((2 * KEYS)) keys"
write_typing typing.small "$KEYS"
write_typing typing.large "$((2 * KEYS))"
measure typing typing.small typing.large "$KEYS"

log "lost games of '$word': $GAMES and $((2 * GAMES)) games"
write_lost_games games.small "$GAMES" "$word"
write_lost_games games.large "$((2 * GAMES))" "$word"
measure lost-games games.small games.large "$((37 * GAMES))" "$((6 * GAMES))"

log "lost games of '$dearest': $GAMES and $((2 * GAMES)) games"
write_lost_games dearest.small "$GAMES" "$dearest"
write_lost_games dearest.large "$((2 * GAMES))" "$dearest"
measure dearest-word dearest.small dearest.large "$((37 * GAMES))" "$((6 * GAMES))"

met=1
for label in typing lost-games dearest-word; do
    if ((per_key[$label] > GOAL)); then
        met=0
    fi
    printf '%-13s %6s instructions per key (goal <= %s)\n' "$label" "${per_key[$label]}" "$GOAL"
done
if ((met)); then
    echo "per-key goal met"
else
    echo "per-key goal MISSED"
    exit 1
fi
