#!/bin/sh
# Installs the Debian packages that a target needs, when they are missing. As root it
# runs apt-get (fetching the package lists first if it must); otherwise it prints the
# exact command for root to run and fails.
# Usage: tools/install-deps.sh release|test|clang|emulators|asan|fuzz|bench|package|debian|lint|cross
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
debian) packages="git debootstrap dpkg-dev lintian autopkgtest" ;;
lint) packages="git clang-format shellcheck flake8" ;;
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

# Another apt or dpkg run may hold the package system's locks meanwhile: installing waits
# for dpkg's lock (up to a quarter of an hour), and fetching the package lists, which does
# not wait for its own lock, is tried again while that is held.
lock_wait="-o DPkg::Lock::Timeout=900"

fetch_lists() {
    tries=0
    while ! output=$(apt-get update 2>&1); do
        tries=$((tries + 1))
        case "$output" in
        *"Could not get lock"*) [ "$tries" -lt 180 ] && sleep 5 && continue ;;
        esac
        printf '%s\n' "$output" >&2
        return 1
    done
    printf '%s\n' "$output"
}

# The list is split into its words on purpose.
# shellcheck disable=SC2086
install_missing() {
    DEBIAN_FRONTEND=noninteractive apt-get $lock_wait install -y --no-install-recommends $missing
}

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
        fetch_lists
    fi
    echo "installing:$missing"
    # A machine whose package lists were never fetched knows none of them yet.
    install_missing || { fetch_lists && install_missing; }
else
    echo "missing packages:$missing" >&2
    [ -z "$foreign" ] || echo "as root, first run: dpkg --add-architecture $foreign && apt-get update" >&2
    echo "as root, run: apt-get install -y --no-install-recommends$missing" >&2
    exit 1
fi
