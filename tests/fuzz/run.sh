#!/bin/bash
# Builds the key fuzzer with the fuzz preset and runs it for the given number of seconds
# on a copy of the seed corpus, so the committed corpus is never changed. Fails on any
# crash, sanitizer report or broken check; a crash file is kept in build-fuzz/crashes/.
# Usage: tests/fuzz/run.sh [seconds] [libFuzzer flags...]     (default 60 seconds)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds] [libFuzzer flags...]" >&2
    exit 2
fi
shift $(($# > 0 ? 1 : 0))

if [ -x tools/install-deps.sh ]; then
    tools/install-deps.sh fuzz
fi
cmake --preset fuzz
cmake --build --preset fuzz --target key_fuzzer

work=$(mktemp -d "${TMPDIR:-/tmp}/key_fuzzer_run.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r tests/fuzz/corpus "$work/corpus"
mkdir "$work/artifacts" "$work/tmp"

status=0
(cd "$work" && TMPDIR="$work/tmp" "$repo/build-fuzz/key_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -dict="$repo/tests/fuzz/keys.dict" \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@" corpus) || status=$?

# With -jobs, each job writes its progress to fuzz-N.log in the working directory.
logs=("$work"/fuzz-*.log)
if [ -e "${logs[0]}" ]; then
    mkdir -p build-fuzz/logs
    cp "${logs[@]}" build-fuzz/logs/
    for log in "${logs[@]}"; do
        echo "== $(basename "$log") (kept in build-fuzz/logs/)"
        grep -E '^#[0-9]+[[:space:]]+DONE|^stat::|^==[0-9]+==ERROR|check failed' "$log" || tail -n 5 "$log"
    done
fi

if [ -n "$(ls -A "$work/artifacts")" ]; then
    mkdir -p build-fuzz/crashes
    cp "$work/artifacts"/* build-fuzz/crashes/
    echo "key_fuzzer: crash files kept in build-fuzz/crashes/:" >&2
    ls "$work/artifacts" >&2
    [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -ne 0 ]; then
    echo "key_fuzzer: FAILED (exit status $status)" >&2
    exit "$status"
fi
count() { find "$1" -type f | wc -l; }
echo "key_fuzzer: corpus grew from $(count tests/fuzz/corpus) to $(count "$work/corpus") inputs"
echo "key_fuzzer: no crash in $seconds s"
