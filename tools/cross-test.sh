#!/bin/bash
# The program on every other architecture that Debian releases, built with Debian's cross
# toolchains and run under qemu-user-static: the unit tests and the comparison with this
# machine's program (same statistics screen, same record file) on each, and the
# end-to-end tests in a pseudo-terminal on arm64, ppc64el and s390x, run by a build of
# those tests for this machine. With arm64, also the release program for arm64 (static,
# against musl), whose musl comes from Debian's arm64 package: that set-up enables the
# arm64 package architecture on the machine (once, dpkg --add-architecture).
#
# Usage: bash tools/cross-test.sh [ARCHITECTURE...]   (Debian's names; all by default)
set -euo pipefail
cd "$(dirname "$0")/.."

all="arm64 armhf i386 ppc64el riscv64 s390x"
e2e=" arm64 ppc64el s390x "
read -r -a archs <<<"${*:-$all}"

tools/install-deps.sh cross

# The reference: this machine's release program.
cmake --preset release >/dev/null
cmake --build --preset release --target fiveword

# The release program for arm64, static against musl: the same screen and record.
if [[ " ${archs[*]} " == *" arm64 "* ]]; then
    printf '\n== cross-test: release-arm64\n'
    tools/install-deps.sh release-arm64
    cmake --preset release-arm64 >/dev/null
    cmake --build --preset release-arm64 --target fiveword
    bash tests/cross/same_record.sh words build/fiveword -- \
        /usr/bin/qemu-aarch64-static build-release-arm64/fiveword
fi

for arch in "${archs[@]}"; do
    printf '\n== cross-test: %s\n' "$arch"
    cmake --preset "cross-$arch" >/dev/null
    cmake --build --preset "cross-$arch"
    ctest --preset "cross-$arch"
    if [[ "$e2e" == *" $arch "* ]]; then
        cmake --preset "cross-$arch-e2e" >/dev/null
        cmake --build --preset "cross-$arch-e2e"
        ctest --preset "cross-$arch-e2e"
    fi
done
