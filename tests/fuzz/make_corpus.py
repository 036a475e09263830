#!/usr/bin/env python3
"""Writes the seed corpus of the key fuzzer from the word lists.

Every seed starts with two bytes, little-endian, that pick its target by position in
words/answers.txt; a new game after an end screen takes its target from the two bytes
after the key that starts it. Run it again when the lists change, so that each seed still
plays against the word it was written for:

    python3 tests/fuzz/make_corpus.py
"""

import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
WORDS = HERE.parent.parent / "words"
ANSWERS = (WORDS / "answers.txt").read_text().split()
ALLOWED = set((WORDS / "allowed.txt").read_text().split())

DEL = b"\x7f"
ENTER = b"\n"
ESC = b"\x1b"


def target(word):
    """The two bytes that pick an answer."""
    return struct.pack("<H", ANSWERS.index(word))


def row(word):
    """Types a row and submits it; the row must be an allowed word."""
    assert word.lower() in ALLOWED, word
    return word.encode() + ENTER


def rejected(letters):
    """Types five letters that are no word, submits them and deletes them again."""
    assert letters.lower() not in ALLOWED, letters
    return letters.encode() + ENTER + DEL * 5


SIX_MISSES = ["eerie", "train", "slate", "adieu", "pound", "might"]

SEEDS = {
    "empty": b"",
    "one_byte": b"\x05",
    "target_only": target("crane"),
    "win_row1": target("crane") + row("crane"),
    "win_row1_upper": target("crane") + row("CRANE"),
    "win_mixed_case": target("crane") + row("cRaNe"),
    "win_row6": target("crane") + b"".join(row(w) for w in SIX_MISSES[:5]) + row("crane"),
    "loss_six_rows": target("crane") + b"".join(row(w) for w in SIX_MISSES),
    "rejected_then_fix": target("slate") + rejected("abcde") + row("slate"),
    "rejected_then_one_del": target("train") + rejected("traiq")[:-4] + b"n" + ENTER,
    "del_on_empty_row": target("pound") + DEL * 3 + b"p" + DEL * 2 + row("pound"),
    "enter_on_short_row": target("might") + b"mig" + ENTER + b"ht" + ENTER,
    "typing_past_the_row": target("crane") + b"cranes" + ENTER,
    "high_bytes": target("adieu") + b"a\x80d\xffi\xc3e\xe9u\x9f" + ENTER,
    "all_bytes": target("eerie") + bytes(b for b in range(256) if b != 27) + b"e" + ENTER,
    "control_bytes": target("eerie") + bytes(range(0, 32)) + b"eerie" + ENTER,
    "esc_is_dropped": target("crane") + b"cr" + ESC + b"ane" + ESC + ENTER,
    "double_letters": target("eerie") + row("geese") + row("emcee") + row("eerie"),
    "yellow_then_green": target("slate") + row("least") + row("steal") + row("slate"),
    "restart_after_win": target("crane") + row("crane") + b"x" + target("eerie") + row("eerie"),
    "restart_after_loss": target("crane")
    + b"".join(row(w) for w in SIX_MISSES)
    + DEL
    + target("might")
    + row("might"),
    "restart_by_enter": target("crane") + row("crane") + ENTER + target("train") + row("train"),
    "many_games": (target("crane") + row("crane") + b" ") * 8 + target("crane"),
}


def main():
    corpus = HERE / "corpus"
    corpus.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (corpus / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds written to {corpus}")


if __name__ == "__main__":
    main()
