#!/bin/bash
# The Debian source package built from scratch, as a distribution builds it: the sources of
# the last commit (git archive: uncommitted changes are not in it) become the upstream
# tarball and the debian/ directory; a fresh minimal Debian bookworm root (debootstrap
# minbase) gets the Build-Depends; then, offline (a network namespace of its own) and as a
# user without privileges, dpkg-buildpackage -us -uc builds and tests the package twice:
# in two directories, as two users, with two umasks, time zones and locales, one build
# after the other; every test must run but those that need root. A third build, before
# the tests' Build-Depends are installed, skips the tests (nocheck). The .deb files, the .dsc and the Debian tarball of all three must be
# byte-identical. lintian then judges the source and the binary .changes (any error or
# warning fails), and the autopkgtest plays the installed game in that root.
#
# Usage: tools/debian-build.sh [--mirror URL]   (as root; from anywhere)
# The Debian mirror is URL, else $FIVEWORD_DEBIAN_MIRROR, else the first one of this
# machine's apt sources that serves bookworm. Everything is made in build-debian/ of the
# source tree, which each run starts afresh; the packages are left in build-debian/out.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
export LC_ALL=C.UTF-8
umask 022

SUITE=bookworm
work=$PWD/build-debian
root=$work/root
out=$work/out

step() {
    printf '\n== debian-build: %s\n' "$*"
}
fail() {
    printf 'debian-build: FAIL: %s\n' "$*" >&2
    exit 1
}

# The URI of the first apt source of this machine that serves the suite, in either of
# apt's two formats (one-line .list files, deb822 .sources files).
machine_mirror() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v suite="$SUITE" '$1 == "deb" {
            line = $0; sub(/\[[^]]*\]/, "", line); split(line, f, /[ \t]+/)
            if (f[3] == suite) { print f[2]; exit }
        }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$SUITE" 'BEGIN { RS = ""; FS = "\n" } {
            uri = ""; found = 0
            for (i = 1; i <= NF; i++) {
                if ($i ~ /^URIs:/) { split($i, f, /[ \t]+/); uri = f[2] }
                if ($i ~ /^Suites:/) { n = split($i, f, /[ \t]+/); for (j = 2; j <= n; j++) if (f[j] == suite) found = 1 }
            }
            if (found && uri != "") { print uri; exit }
        }' "$file"
    done
}

mirror=${FIVEWORD_DEBIAN_MIRROR:-}
while [ $# -gt 0 ]; do
    case "$1" in
    --mirror) mirror=${2:?--mirror needs a URL}; shift 2 ;;
    *) echo "usage: tools/debian-build.sh [--mirror URL]" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || fail "needs root: it makes a Debian root with debootstrap and enters it"
[ -n "$mirror" ] || mirror=$(machine_mirror | sed -n 1p)
[ -n "$mirror" ] || fail "no apt source of this machine serves $SUITE: pass --mirror URL"

step "tools"
tools/install-deps.sh debian || fail "missing tools (see above)"

# Runs a command of this machine with the root's /proc, pseudo-terminals and shared memory
# mounted; the mounts end with the command. With --offline first, in a network namespace
# of its own: without a network.
mounted() {
    local namespaces=(--mount --pid --fork)
    if [ "$1" = --offline ]; then
        namespaces+=(--net)
        shift
    fi
    # The inner script's variables are its own: in single quotes on purpose.
    # shellcheck disable=SC2016
    unshare "${namespaces[@]}" -- /bin/sh -euc '
        root=$1; shift
        mount -t proc proc "$root/proc"
        mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
        mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
        mount -t tmpfs tmpfs "$root/dev/shm"
        exec "$@"' mounted "$root" "$@"
}

# Runs a command in the root (--offline as for mounted).
in_root() {
    local options=()
    if [ "$1" = --offline ]; then
        options=(--offline)
        shift
    fi
    mounted "${options[@]}" chroot "$root" "$@"
}

started=$(date +%s)
step "sources of $(git rev-parse --short HEAD)"
rm -rf "$work"
mkdir -p "$work" "$out"
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
orig=fiveword_$upstream.orig.tar.gz
git archive --format=tar.gz --prefix="fiveword-$upstream/" -o "$work/$orig" HEAD -- . ':!debian'
git archive --format=tar -o "$work/debian.tar" HEAD debian
echo "made $orig and the debian/ directory of version $version"

step "a minimal $SUITE root from $mirror"
debootstrap --variant=minbase "$SUITE" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    fail "debootstrap failed (see $work/debootstrap.log)"

# Each build: a directory, a user, a umask, a time zone, a locale and its tests of its own.
# The third builds without the tests (nocheck), and without their Build-Depends: the same
# package.
builds=("/build/a one 022 UTC C.UTF-8 check"
    "/home/other/place/deeper two 002 <+14>-14 C check"
    "/srv/untested three 022 UTC C.UTF-8 nocheck")
for build in "${builds[@]}"; do
    read -r dir user _ <<<"$build"
    in_root useradd --create-home "builder-$user"
    mkdir -p "$root$dir"
    cp "$work/$orig" "$root$dir/"
    tar -xzf "$work/$orig" -C "$root$dir"
    tar -xf "$work/debian.tar" -C "$root$dir/fiveword-$upstream"
    in_root chown -R "builder-$user:builder-$user" "$dir"
done

# Every test ran but those that need root, which say so as they skip.
check_skips() {
    local log=$1 tree=$2 skipped rooted
    grep -q '^100% tests passed' "$log" || fail "no test report in $log"
    skipped=$(grep -c '^[[:space:]]*[0-9]* - .*(Skipped)$' "$log" || true)
    rooted=$(cat "$tree"/obj-*/Testing/Temporary/LastTest.log | grep -c '^needs root' || true)
    [ "$skipped" -eq "$rooted" ] ||
        fail "$skipped tests skipped, of which $rooted because they need root (see $log)"
    echo "ok: every test ran but $skipped that need root"
}

# Builds the package as one of the builds above says, and checks what it says of its tests.
build_package() {
    local dir user mask zone locale tests build_options profiles="" log tree
    read -r dir user mask zone locale tests <<<"$1"
    step "build $user: in $dir, as builder-$user, umask $mask, TZ=$zone, LANG=$locale, $tests, offline"
    build_options="parallel=$(nproc)"
    if [ "$tests" = nocheck ]; then
        build_options="nocheck $build_options" profiles=nocheck
    fi
    log=$work/build-$user.log
    in_root --offline runuser -u "builder-$user" -- env -i PATH=/usr/bin:/bin \
        HOME="/home/builder-$user" TZ="$zone" LANG="$locale" LC_ALL="$locale" \
        DEB_BUILD_OPTIONS="$build_options" DEB_BUILD_PROFILES="$profiles" /bin/sh -ec "umask $mask
            cd '$dir/fiveword-$upstream'
            dpkg-buildpackage -us -uc
            dpkg-genchanges -S -O../fiveword_${version}_source.changes" 2>&1 | tee "$log" ||
        fail "build $user failed (see $log)"
    tree=$root$dir/fiveword-$upstream
    if [ "$tests" = nocheck ]; then
        ! compgen -G "$tree/obj-*/tests" >/dev/null || fail "the nocheck build built the tests"
        echo "ok: the nocheck build built no test"
    else
        check_skips "$log" "$tree"
    fi
}

# The nocheck build first, with only the Build-Depends that the nocheck profile keeps.
read -r first _ <<<"${builds[0]}"
step "Build-Depends of the nocheck profile"
in_root apt-get update -q
in_root apt-get install -q -y --no-install-recommends build-essential
in_root apt-get build-dep -q -y --no-install-recommends -P nocheck "$first/fiveword-$upstream/"
build_package "${builds[2]}"
step "Build-Depends"
in_root apt-get build-dep -q -y --no-install-recommends "$first/fiveword-$upstream/"
build_package "${builds[0]}"
build_package "${builds[1]}"

step "the builds compared"
for build in "${builds[@]:1}"; do
    read -r dir user _ <<<"$build"
    for built in "$root$first"/*.deb "$root$first"/*.dsc "$root$first"/*.debian.tar.*; do
        name=${built##*/}
        cmp "$built" "$root$dir/$name" || fail "$name differs between builds one and $user"
        echo "ok: $name of build $user is byte-identical to build one's"
    done
done
cp "$root$first"/fiveword_* "$root$first"/fiveword-dbgsym_* "$out/"
ls -l "$out"

step "lintian"
for kind in source "$(dpkg --print-architecture)"; do
    changes=$out/fiveword_${version}_$kind.changes
    report=$work/lintian-$kind.txt
    lintian --pedantic -I -E --fail-on error,warning "$changes" >"$report" 2>&1 || judged=$?
    grep -v '^running with root privileges' "$report" || true
    [ "${judged:-0}" -eq 0 ] || fail "lintian reports errors or warnings on ${changes##*/}"
    echo "ok: lintian reports no error and no warning on ${changes##*/}"
done

step "autopkgtest"
in_root mkdir -p /autopkgtest
cp "$out"/*.deb "$out"/*.dsc "$out"/*.tar.* "$root/autopkgtest/"
(cd "$root/autopkgtest" && mounted autopkgtest ./*.deb "fiveword_$version.dsc" -- chroot "$root") ||
    fail "the autopkgtest failed"

step "all checks passed in $(($(date +%s) - started)) s"
