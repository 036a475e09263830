"""Backspace as a real terminal sends it, in tmux: in a window whose erase character is ^H
(stty erase ^H), Ctrl-H takes the last letter of the row back; in one that keeps the
usual DEL, Ctrl-H is only a key the game ignores, and DEL takes the letter back.

    erase_test.py PROGRAM
"""

import functools
import sys

import session
from multiplexer_test import Tmux, plain, start_game

# Where the first row of the board shows: row 2, columns 5 to 9.
ROW, FIRST, LAST = 1, 4, 9

# The window's erase character, the keys typed into the first row (text, or a key named
# as tmux names it), and the row they leave.
CASES = [
    ("^H", ["ab", "C-h", "c"], "AC   "),
    ("^H", ["ab", "BSpace", "c"], "AC   "),
    ("^?", ["ab", "C-h", "c"], "ABC  "),
    ("^?", ["ab", "BSpace", "c"], "AC   "),
]


def typed_row(term):
    return plain(term.lines())[ROW].ljust(LAST)[FIRST:LAST]


def check(erase, keys, row):
    with session.WorkDir(sys.argv[1]) as work:
        term = Tmux(work)
        try:
            # The window's erase character set, then the window cleared for the shell's
            # first lines.
            term.type(f"stty erase '{erase}'; clear")
            term.key("Enter")
            start_game(term, work)
            term.type("x")
            session.wait_until(lambda: typed_row(term) == "     ", "the empty board")
            for key in keys:
                if key.islower():
                    term.type(key)
                else:
                    term.key(key)
            # Keys arrive in order, and no earlier state of the row is the one awaited.
            session.wait_until(lambda: typed_row(term) == row, f"the row {row!r}", timeout=5.0)
            term.key("Escape")
            session.wait_until(lambda: work.game_pid() is None, "the game to end")
        except AssertionError as fault:
            raise AssertionError(f"{fault}; the row shows {typed_row(term)!r}") from None
        finally:
            term.close()


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    session.require("tmux", "bash")
    session.run_checks((f"erase {erase}, keys {' '.join(keys)}",
                        functools.partial(check, erase, keys, row))
                       for erase, keys, row in CASES)


if __name__ == "__main__":
    main()
