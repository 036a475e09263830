#!/usr/bin/env python3
"""Tests of the misspelling screen: the words one edit from a common word,
the sources that vouch for a spelling, and the generator stopping on a
suspect nobody has read.

Usage:
    python3 tools/wordlists/spelling_test.py
"""

from __future__ import annotations

import unittest

import generate
import spelling


class OneEditTest(unittest.TestCase):
    def test_each_kind_of_edit_is_one_edit(self) -> None:
        cases = {
            ("pilow", "pillow"): True,   # a letter left out
            ("hight", "height"): True,
            ("verry", "very"): True,     # a letter put in
            ("juise", "juice"): True,    # a letter changed
            ("thees", "these"): True,    # neighbours swapped
            ("wierd", "weird"): True,
            ("skool", "school"): False,  # two edits
            ("nieve", "naive"): False,
            ("abcde", "edcba"): False,
            ("crane", "crane"): False,   # the word itself
        }
        for (word, near), expected in cases.items():
            self.assertEqual(near in spelling.one_edit(word), expected, (word, near))

    def test_edits_at_both_ends_are_found(self) -> None:
        near = spelling.one_edit("crane")
        for w in ("rane", "cran", "xcrane", "cranex", "rcane", "cranx", "xrane"):
            self.assertIn(w, near)


class SuspectsTest(unittest.TestCase):
    COMMON = {"juice", "pillow", "these", "school", "cane"}

    def test_only_unvouched_words_near_a_common_word_are_suspects(self) -> None:
        words = ["juise", "pilow", "thees", "juicy", "skool", "zzzzz", "juice", "crane"]
        found = spelling.suspects(words, self.COMMON, vouched={"crane", "juicy"})
        self.assertEqual(found, {"juise": ["juice"], "pilow": ["pillow"],
                                 "thees": ["these"]})

    def test_the_unread_suspects_are_named_with_their_common_words(self) -> None:
        found = {"juise": ["juice"], "pilow": ["pillow", "pilot"]}
        self.assertEqual(spelling.unread(found, {"juise"}), ["pilow (pillow pilot)"])
        self.assertEqual(spelling.unread(found, {"juise", "pilow"}), [])


class ScreenTest(unittest.TestCase):
    """The generator's screen over a small fixture of sources."""

    def sources(self, kept: set[str]) -> generate.Sources:
        src = generate.Sources()
        common, vouching = generate.COMMON_MAX_LEVEL, generate.SPELLING_MAX_LEVEL
        src.scowl_level = {
            "juice": common, "pillow": common, "cane": common,
            "juise": vouching + 10,   # only a large list has it
            "caned": vouching,        # a list that vouches has it
            "canes": vouching + 10,
            "pilot": common + 10,     # too rare to be a common word
            "pilor": vouching + 10,
        }
        src.wordnet = {"canes"}
        src.added = {"canex": "modern"}
        src.kept = {w: "kept" for w in kept}
        return src

    ALLOWED = ["juise", "caned", "canes", "pilor", "canex", "cakes"]

    def test_a_suspect_nobody_has_read_stops_the_generator(self) -> None:
        src = self.sources(kept=set())
        with self.assertRaises(generate.GenerationError) as caught:
            generate.screen_spellings(src, self.ALLOWED, answers=[])
        message = str(caught.exception)
        self.assertIn("juise (juice)", message)
        for vouched in ("caned", "canes", "canex", "pilor"):
            self.assertNotIn(vouched, message)

    def test_a_kept_suspect_or_an_answer_passes(self) -> None:
        self.assertEqual(
            generate.screen_spellings(self.sources({"juise"}), self.ALLOWED, answers=[]), 1)
        self.assertEqual(
            generate.screen_spellings(self.sources(set()), self.ALLOWED, answers=["juise"]), 0)

    def test_a_kept_word_the_screen_does_not_flag_stops_the_generator(self) -> None:
        src = self.sources(kept={"juise", "caned"})
        with self.assertRaises(generate.GenerationError) as caught:
            generate.screen_spellings(src, self.ALLOWED, answers=[])
        self.assertIn("does not flag: caned", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
