#!/bin/bash
# Check of `make install` and `make uninstall` for continuous integration. Into staging
# directories (DESTDIR), with the default prefix and with one of the user's own that holds
# a space: install puts exactly the program (mode 755) and its manual page (mode 644)
# there, the installed program runs, and uninstall leaves nothing of them, nor touches
# what was there before.
#
# Usage: bash tools/install-test.sh   (from anywhere). Standard input is never read.
# Exits non-zero at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    printf 'install-test: FAIL: %s\n' "$*" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/fiveword-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Every entry below a directory, with its type and mode, one per line.
tree() {
    (cd "$1" && find . -mindepth 1 -printf '%y %m %p\n' | sort)
}

# check_prefix NAME PREFIX [MAKE_ARGUMENT]: stages an install with that prefix, the default
# one unless the argument sets it, into a directory that already holds a file of someone
# else's beside the program's place.
check_prefix() {
    local stage="$work/$1" prefix="$2"
    local -a settings=(DESTDIR="$stage" "${@:3}")
    mkdir -p "$stage$prefix/games"
    echo other >"$stage$prefix/games/other-game"
    local before
    before=$(tree "$stage")

    make --no-print-directory install "${settings[@]}" </dev/null
    local program="$stage$prefix/games/fiveword" page="$stage$prefix/share/man/man6/fiveword.6"
    local expected
    expected=$(printf '%s\n' "$before" "f 755 .$prefix/games/fiveword" "d 755 .$prefix/share" \
        "d 755 .$prefix/share/man" "d 755 .$prefix/share/man/man6" \
        "f 644 .$prefix/share/man/man6/fiveword.6" | sort)
    [ "$(tree "$stage")" = "$expected" ] ||
        fail "$1: install put other things in place:"$'\n'"$(tree "$stage")"
    cmp -s build/fiveword "$program" || fail "$1: the installed program is not the one built"
    cmp -s doc/fiveword.6 "$page" || fail "$1: the installed manual page is not doc/fiveword.6"
    local status=0
    printf '\033' | "$program" >/dev/null || status=$?
    [ "$status" -eq 0 ] || fail "$1: the installed program left ESC with status $status"

    make --no-print-directory uninstall "${settings[@]}" </dev/null
    [ -z "$(find "$stage" ! -type d ! -name other-game)" ] ||
        fail "$1: uninstall left files behind:"$'\n'"$(tree "$stage")"
    [ "$(cat "$stage$prefix/games/other-game")" = other ] ||
        fail "$1: uninstall touched a file it did not install"
    make --no-print-directory uninstall "${settings[@]}" </dev/null ||
        fail "$1: a second uninstall fails"
    printf 'install-test: %s: ok\n' "$1"
}

check_prefix default /usr/local
check_prefix own-prefix "/opt/five word" PREFIX="/opt/five word"
