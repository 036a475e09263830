#!/bin/bash
# Rebuilds the pictures of the README, doc/pictures/*.svg, from the real program: builds
# the release program with the tests (the picture maker uses their terminal harness) and
# plays it in a pseudo-terminal. Each run shows other games: the word is the program's
# own random choice.
set -euo pipefail
cd "$(dirname "$0")/../.."

tools/install-deps.sh test
cmake --preset release -DFIVEWORD_TESTS=ON
cmake --build --preset release --target fiveword fiveword_screenshots
mkdir -p doc/pictures
build/screenshots/fiveword_screenshots --program build/fiveword --words words doc/pictures
