"""The misspelling screen: the allowed words that a player could read as a
common word misspelt, so that each of them is read by hand.

A suspect is a word that no source vouches for (generate.py passes the
words of the sources it trusts for spelling) and that is one edit from a
common word: a letter left out (pilow, pillow), put in (hight, height),
changed (juise, juice) or two neighbouring letters swapped (thees, these).
Each suspect the allowed list takes is either refused as a misspelling
(refused_words.txt) or kept after reading (spelling_review.txt).
Standard library only.
"""

from __future__ import annotations

from collections.abc import Iterable

LETTERS = "abcdefghijklmnopqrstuvwxyz"


def one_edit(word: str) -> set[str]:
    """Every string one edit from word, word itself excepted."""
    out: set[str] = set()
    for i in range(len(word) + 1):
        head, tail = word[:i], word[i:]
        for letter in LETTERS:
            out.add(head + letter + tail)
            if tail:
                out.add(head + letter + tail[1:])
        if tail:
            out.add(head + tail[1:])
        if len(tail) > 1:
            out.add(head + tail[1] + tail[0] + tail[2:])
    out.discard(word)
    return out


def suspects(words: Iterable[str], common: set[str],
             vouched: set[str]) -> dict[str, list[str]]:
    """Each word not vouched for that is one edit from a common word, with
    those common words in order."""
    found = {}
    for w in words:
        if w in vouched or w in common:
            continue
        near = sorted(one_edit(w) & common)
        if near:
            found[w] = near
    return found


def unread(found: dict[str, list[str]], read: set[str]) -> list[str]:
    """The suspects without a verdict, as "word (common words)"."""
    return [f"{w} ({' '.join(near)})" for w, near in sorted(found.items()) if w not in read]
