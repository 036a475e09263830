#!/bin/bash
# Rebuilds the README's picture from a real xterm, doc/pictures/xterm-light.png: the
# release program in an xterm on a light theme (black text on white), a game of three
# rows, as the xterm test plays it. Builds the program and the test's cell replay first.
# Each run shows another game: the word is the program's own random choice.
set -euo pipefail
cd "$(dirname "$0")/../.."

tools/install-deps.sh test
cmake --preset release -DFIVEWORD_TESTS=ON
cmake --build --preset release --target fiveword replay_cells
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
python3 tests/emulators/xterm_test.py light build/fiveword \
    build/tests/emulators/replay_cells --keep "$shots"
mkdir -p doc/pictures
cp "$shots/game.png" doc/pictures/xterm-light.png
