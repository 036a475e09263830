#!/bin/sh
# Installs the Debian packages that a target needs, when they are missing. As root it
# runs apt-get; otherwise it prints the exact command and fails.
# Usage: tools/install-deps.sh test|asan|fuzz|bench|package
set -eu

case "${1:-test}" in
test) packages="cmake ninja-build g++ pkg-config python3 libgtest-dev libgmock-dev libvterm-dev" ;;
asan) packages="cmake ninja-build g++ pkg-config python3 libgtest-dev libgmock-dev libvterm-dev" ;;
fuzz) packages="cmake ninja-build clang libclang-rt-14-dev" ;;
bench) packages="cmake ninja-build g++ libbenchmark-dev hyperfine valgrind strace" ;;
package) packages="cmake ninja-build g++ dpkg-dev man-db file" ;;
*) echo "unknown dependency set: $1" >&2; exit 2 ;;
esac

missing=""
for package in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $package" ;;
    esac
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "installing:$missing"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
else
    echo "missing packages:$missing" >&2
    echo "run: sudo apt-get install -y$missing" >&2
    exit 1
fi
