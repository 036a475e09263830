#!/bin/bash
# Packaging check for continuous integration. The standalone program (release preset):
# static, stripped, and it runs. The package build (package preset, against the system's
# C library): installs it into a temporary prefix, runs the installed program and renders
# its manual page, makes the Debian package with CPack, looks inside it, makes it once more
# in another build directory and compares the two byte for byte, has lintian judge it (any
# error or warning fails), unpacks it into a throw-away root and, as root, installs it for
# real, runs it and removes it again. The packages are reproducible: their times are those
# of the last commit (SOURCE_DATE_EPOCH), and their modes do not depend on the caller's
# umask.
#
# Usage: bash tools/package-test.sh   (from anywhere; as root on a fresh clone it installs
# what it needs). Standard input is never read. Exits non-zero at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
export LC_ALL=C.UTF-8
umask 022
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
    { echo "package-test: the time of the last commit is unknown (not a git checkout?)" >&2; exit 1; }
export SOURCE_DATE_EPOCH

step() {
    printf '\n== package-test: %s\n' "$*"
}
fail() {
    printf 'package-test: FAIL: %s\n' "$*" >&2
    exit 1
}
is_root() {
    [ "$(id -u)" -eq 0 ]
}

work=$(mktemp -d "${TMPDIR:-/tmp}/fiveword-package-test.XXXXXX")
installed_for_real=0
cleanup() {
    if [ "$installed_for_real" -eq 1 ]; then
        dpkg -r fiveword >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The state of the package fiveword as dpkg knows it ("" when it never heard of it).
package_status() {
    dpkg-query -W -f='${db:Status-Status}' fiveword 2>/dev/null || true
}

# Runs a program with the given bytes as its standard input; leaves its output in the
# file $2 and its exit status in $status.
run_with_input() {
    local input=$1 output=$2
    shift 2
    status=0
    printf '%b' "$input" | "$@" >"$output" 2>&1 || status=$?
}

# Whether the file ends with exactly these bytes.
ends_with() {
    local file=$1 end=$2
    cmp -s <(tail -c "${#end}" "$file") <(printf '%s' "$end")
}

# The installed program leaves at ESC with status 0, having entered the alternate screen
# and shown the cursor again last.
check_escape_run() {
    local program=$1 output="$work/escape.out"
    run_with_input '\033' "$output" "$program"
    [ "$status" -eq 0 ] || fail "$program with ESC as input exited with status $status (0 expected)"
    grep -qF $'\e[?1049h' "$output" ||
        fail "$program with ESC as input did not enter the alternate screen"
    ends_with "$output" $'\e[?25h' ||
        fail "$program with ESC as input did not end its output by showing the cursor"
    echo "ok: $program leaves at ESC with status 0 and hands the terminal back"
}

# The end of the input and an input that cannot be read each end the program with 1.
check_input_errors() {
    local program=$1 output="$work/empty.out"
    run_with_input '' "$output" "$program"
    [ "$status" -eq 1 ] || fail "$program with an empty input exited with status $status (1 expected)"
    ends_with "$output" $'ERROR: SYS_READ_STDIN received 0 bytes, exiting.\n' ||
        fail "$program with an empty input did not end with the end-of-input message"
    echo "ok: $program with an empty input exits with status 1 and its message"

    status=0
    "$program" </ >"$output" 2>&1 || status=$?
    [ "$status" -eq 1 ] ||
        fail "$program reading a directory exited with status $status (1 expected)"
    ends_with "$output" $'ERROR: SYS_READ_STDIN failed, exiting.\n' ||
        fail "$program reading a directory did not end with the read-failure message"
    echo "ok: $program with an unreadable input exits with status 1 and its message"
}

# The manual page renders to a non-empty text, without a warning from man or groff.
check_man_page() {
    local page=$1 text="$work/man.txt" warnings="$work/man.err"
    MANWIDTH=80 man -l "$page" >"$text" 2>"$warnings" || fail "man -l $page failed: $(cat "$warnings")"
    [ -s "$text" ] || fail "man -l $page rendered nothing"
    [ ! -s "$warnings" ] || fail "man -l $page warned: $(cat "$warnings")"
    grep -q 'fiveword' "$text" || fail "the rendering of $page does not name the program"
    case "$page" in
    *.gz) zcat "$page" ;;
    *) cat "$page" ;;
    esac | groff -man -Tutf8 -ww -z 2>"$warnings" || fail "groff failed on $page"
    [ ! -s "$warnings" ] || fail "groff warned on $page: $(cat "$warnings")"
    echo "ok: $page renders ($(wc -l <"$text") lines) without warnings"
}

step "tools"
tools/install-deps.sh package || fail "missing tools (see above)"
for tool in cmake ninja g++ cpack dpkg-deb dpkg-parsechangelog lintian man groff file gzip; do
    command -v "$tool" >/dev/null || fail "$tool not found"
done

step "standalone program (release preset)"
cmake --preset release
cmake --build --preset release --target fiveword
description=$(file -b build/fiveword)
for property in "statically linked" "stripped"; do
    case "$description" in
    *"$property"*) echo "ok: build/fiveword is $property" ;;
    *) fail "build/fiveword is not $property: $description" ;;
    esac
done
check_escape_run build/fiveword
check_input_errors build/fiveword

step "package build (package preset)"
cmake --preset package
cmake --build --preset package --target fiveword
case "$(file -b build-package/fiveword)" in
*"dynamically linked"*) echo "ok: build-package/fiveword is linked dynamically" ;;
*) fail "build-package/fiveword is not linked dynamically: $(file -b build-package/fiveword)" ;;
esac

step "install into a temporary prefix"
prefix="$work/prefix"
cmake --install build-package --prefix "$prefix"
for file in games/fiveword share/man/man6/fiveword.6; do
    [ -f "$prefix/$file" ] || fail "$prefix/$file was not installed"
done
# The package's own files come with the package only.
[ ! -e "$prefix/share/doc" ] || fail "a plain install put $prefix/share/doc there"
[ ! -e "$prefix/share/lintian" ] || fail "a plain install put $prefix/share/lintian there"
echo "ok: a plain install holds the program and its manual page only"
check_escape_run "$prefix/games/fiveword"
check_input_errors "$prefix/games/fiveword"
check_man_page "$prefix/share/man/man6/fiveword.6"

step "Debian package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build-package/CMakeCache.txt"
deb="build-package/fiveword_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd build-package && cpack -G DEB) || fail "cpack -G DEB failed"
[ -f "$deb" ] || fail "$deb was not made"
echo "made $deb"
dpkg-deb -I "$deb"
dpkg-deb -c "$deb" | tee "$work/contents"
for file in usr/games/fiveword usr/share/man/man6/fiveword.6.gz usr/share/doc/fiveword/copyright \
    usr/share/doc/fiveword/changelog.gz; do
    grep -qF " ./$file" "$work/contents" || fail "$deb holds no /$file"
done
[ "$(dpkg-deb -f "$deb" Package)" = fiveword ] || fail "$deb: wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "$deb: section is not games"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
libc6\ \(*) echo "ok: Depends: $depends" ;;
*) fail "$deb: Depends is not computed from the C library ('$depends')" ;;
esac
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$deb: no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "$deb: no description"

step "the package made again elsewhere"
again="$work/build-package-again"
cmake --preset package -B "$again" >/dev/null
cmake --build "$again" --target fiveword >/dev/null
(cd "$again" && cpack -G DEB >/dev/null) || fail "the second cpack -G DEB failed"
cmp "$deb" "$again/${deb#build-package/}" || fail "two builds of the package differ"
echo "ok: two builds of the package are byte-identical"

step "unpack the package into a throw-away root"
root="$work/root"
dpkg -x "$deb" "$root"
check_escape_run "$root/usr/games/fiveword"
check_input_errors "$root/usr/games/fiveword"
check_man_page "$root/usr/share/man/man6/fiveword.6.gz"
zcat "$root/usr/share/doc/fiveword/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the latest changelog entry is not version $version"
echo "ok: the changelog's latest entry is version $version"

# Every error and warning fails; information (I:) and pedantic (P:) tags are shown for
# the record. Overrides, each with its reason, are in debian/fiveword.lintian-overrides.
step "lintian"
lintian --display-info --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' |
    tee "$work/lintian" || true
if grep -q '^[EW]: ' "$work/lintian"; then
    fail "lintian reports errors or warnings on $deb"
fi
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian failed on $deb"
echo "ok: lintian reports no error and no warning"

step "install the package"
if ! is_root; then
    echo "skipped: not root"
elif [ -n "$(package_status)" ] && [ "$(package_status)" != not-installed ]; then
    echo "skipped: a fiveword package is on this system already ($(package_status)) and is left alone"
elif [ -e /usr/games/fiveword ]; then
    echo "skipped: /usr/games/fiveword exists already and is left alone"
else
    installed_for_real=1
    dpkg -i "$deb" || fail "dpkg -i $deb failed"
    [ "$(package_status)" = installed ] || fail "dpkg reports fiveword as '$(package_status)'"
    check_escape_run /usr/games/fiveword
    check_input_errors /usr/games/fiveword
    # The search path that Debian's /etc/profile gives a user (not root's).
    (cd "$work" && printf '\033' |
        PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games fiveword >/dev/null) ||
        fail "fiveword is not found on a user's PATH"
    echo "ok: fiveword runs from a user's PATH"
    if [ -e /usr/share/man/man6/fiveword.6.gz ]; then
        [ "$(man -w 6 fiveword)" = /usr/share/man/man6/fiveword.6.gz ] ||
            fail "man does not find the installed page (man -w 6 fiveword: $(man -w 6 fiveword 2>&1))"
        check_man_page /usr/share/man/man6/fiveword.6.gz
    else
        echo "note: dpkg left /usr/share/man out here (a path-exclude setting); page not checked"
    fi
    dpkg -r fiveword || fail "dpkg -r fiveword failed"
    installed_for_real=0
    [ ! -e /usr/games/fiveword ] || fail "/usr/games/fiveword is left after dpkg -r"
    echo "ok: dpkg -r fiveword removed it"
fi

step "all checks passed"
