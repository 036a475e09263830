#!/bin/sh
# Installs the Debian packages that a target needs, when they are missing. As root it
# runs apt-get (fetching the package lists first if it must); otherwise it prints the
# exact command and fails.
# Usage: tools/install-deps.sh release|test|clang|emulators|asan|fuzz|bench|package|lint|cross
#        |release-arm64
# The release program (build/fiveword) is built against musl: every set that builds it
# holds musl-tools.
set -eu

# The tests in real terminal emulators (ctest -L emulators): in the test, clang and asan
# sets too, so that `make test`, `make clang-test` and `make asan-test` run every test
# rather than skip those.
release="cmake ninja-build g++ musl-tools"
emulators="xterm xvfb xdotool imagemagick screen tmux fonts-dejavu-core"
tests="pkg-config python3 libgtest-dev libgmock-dev libvterm-dev $emulators"
# Debian's cross toolchains for every other architecture it releases, and the emulator.
cross="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-i686-linux-gnu
g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu g++-s390x-linux-gnu qemu-user-static"
case "${1:-test}" in
release) packages="$release" ;;
test) packages="$release $tests" ;;
clang) packages="cmake ninja-build clang musl-tools $tests" ;;
emulators) packages="$emulators" ;;
asan) packages="cmake ninja-build g++ $tests" ;;
fuzz) packages="cmake ninja-build clang libclang-rt-14-dev pkg-config libvterm-dev" ;;
bench) packages="$release libbenchmark-dev hyperfine valgrind strace" ;;
package) packages="$release dpkg-dev man-db file lintian" ;;
lint) packages="git clang-format shellcheck" ;;
cross) packages="$release $tests $cross" ;;
release-arm64) packages="$release g++-aarch64-linux-gnu qemu-user-static musl-dev:arm64" ;;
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

# musl for arm64 is the arm64 package itself: the machine's package manager is told once
# that it may install packages of that architecture (multiarch), and fetches their lists.
foreign=""
case "$missing" in
*:arm64*) dpkg --print-foreign-architectures | grep -qx arm64 || foreign=arm64 ;;
esac

if [ "$(id -u)" -eq 0 ]; then
    if [ -n "$foreign" ]; then
        echo "adding the package architecture $foreign"
        dpkg --add-architecture "$foreign"
        apt-get update
    fi
    echo "installing:$missing"
    # A machine whose package lists were never fetched knows none of them yet. The list is
    # split into its package names on purpose.
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing ||
        { apt-get update &&
            DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; }
else
    echo "missing packages:$missing" >&2
    [ -z "$foreign" ] || echo "first run: sudo dpkg --add-architecture $foreign && sudo apt-get update" >&2
    echo "run: sudo apt-get install -y$missing" >&2
    exit 1
fi
