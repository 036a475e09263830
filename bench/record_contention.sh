#!/bin/bash
# Fifty players finishing a hundred games each on one record at once, through the real
# update code: the game's own lock wait against the same run serialised by a plain blocking
# flock, in paired runs (goal: at most 1.2 times as long, and as much processor time), with
# writes as fast as the disk makes them and with every write slowed to 1 ms; then every
# write slowed to 20 ms, where no game may be lost untold.
#
# Usage: bench/record_contention.sh [PAIRS]
set -euo pipefail
source "$(dirname "$0")/common.sh"

build_bench
make_workdir
cd "$WORKDIR"
contention="$FIVEWORD_ROOT/build-bench/bench/record_contention"
"$contention" paired 50 100 "${1:-5}"
"$contention" paired 50 100 "${1:-5}" 1
"$contention" slowed 50 100 20
