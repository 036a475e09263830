#!/usr/bin/env python3
"""Tests of check_lists.py: lists that do not follow the reviewed files, and
reviewed files that are not well formed, are caught.

Usage:
    python3 tools/wordlists/check_lists_test.py
"""

from __future__ import annotations

import unittest

import check_lists

WORDS_DIR = check_lists.WORDS_DIR


def read(name: str) -> list[str]:
    return (WORDS_DIR / name).read_text(encoding="ascii").split()


class ReviewedFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.allowed = read("allowed.txt")
        cls.answers = read("answers.txt")
        errors: list[str] = []
        cls.review, cls.added, cls.refused = check_lists.read_reviewed(errors)
        cls.kept = check_lists.read_spelling_review(errors)
        assert not errors, errors

    def swap_answer(self, new: str) -> list[str]:
        """The answers with one ordinary answer replaced by new."""
        kept = {"aback", "zonal", *check_lists.REQUIRED_ANSWERS}
        old = next(w for w in self.answers if w not in kept)
        return sorted(set(self.answers) - {old} | {new})

    def assertReported(self, allowed: list[str], answers: list[str], text: str) -> None:
        errors = check_lists.check_words(allowed, answers)
        self.assertTrue(any(text in e for e in errors), errors)

    def test_an_excluded_answer_is_reported(self) -> None:
        word = next(w for w, v in self.review.items()
                    if v == "obscure" and w in set(self.allowed))
        self.assertReported(self.allowed, self.swap_answer(word), "that the review excludes")

    def test_an_answer_the_review_has_not_read_is_reported(self) -> None:
        word = next(w for w in self.allowed
                    if w not in self.review and "aback" < w < "zonal" and w[0] != "x")
        self.assertReported(self.allowed, self.swap_answer(word),
                            f"not in {check_lists.REVIEW_NAME}")

    def test_a_missing_word_put_in_by_hand_is_reported(self) -> None:
        put_in = next(w for w, v in self.review.items() if v == "restored")
        other = next(w for w, v in self.review.items()
                     if v == "ok" and w not in set(self.answers))
        answers = sorted(set(self.answers) - {put_in} | {other})
        self.assertReported(self.allowed, answers, "put in by")

    def test_a_missing_added_word_is_reported(self) -> None:
        added = sorted(self.added)[0]
        allowed = [w for w in self.allowed if w != added]
        self.assertReported(allowed, self.answers, f"words of {check_lists.ADDED_NAME} are missing")

    def test_an_allowed_misspelling_is_reported(self) -> None:
        misspelt = sorted(w for w, reason in self.refused.items()
                          if reason == check_lists.MISSPELLING)[0]
        allowed = sorted(set(self.allowed) | {misspelt})
        self.assertReported(allowed, self.answers, f"misspellings of {check_lists.REFUSED_NAME}")

    def test_a_word_both_kept_and_refused_is_reported(self) -> None:
        misspelt = sorted(w for w, reason in self.refused.items()
                          if reason == check_lists.MISSPELLING)[0]
        errors = check_lists.check_reviewed(set(self.allowed), self.answers, self.review,
                                            self.added, self.refused,
                                            {**self.kept, misspelt: "kept"})
        self.assertIn(f"{check_lists.SPELLING_NAME} and {check_lists.REFUSED_NAME} both have: "
                      f"{misspelt}", errors)
        self.assertEqual(check_lists.check_reviewed(set(self.allowed), self.answers,
                                                    self.review, self.added, self.refused,
                                                    self.kept), [])

    def test_a_reviewed_file_is_parsed_strictly(self) -> None:
        cases = {
            b"crane ok\ncrane ok\n": "duplicate",
            b"plant ok\ncrane ok\n": "out of order",
            b"crane great\n": "is not one of",
            b"crane\n": "expected a five-letter word",
            b"cranes ok\n": "expected a five-letter word",
        }
        for data, text in cases.items():
            errors: list[str] = []
            check_lists.parse_reviewed("review", data, check_lists.VERDICTS, errors)
            self.assertTrue(any(text in e for e in errors), (data, errors))
        errors = []
        entries = check_lists.parse_reviewed(
            "review", b"# a comment\n\ncrane ok  # approved\nplant obscure\n",
            check_lists.VERDICTS, errors)
        self.assertEqual(errors, [])
        self.assertEqual(entries, {"crane": "ok", "plant": "obscure"})


class CountsTest(unittest.TestCase):
    # One allowed word a letter and two for z; one answer for a and for b.
    TABLE = b"answers 2\nallowed 27\n" + b"".join(
        f"{letter} {2 if letter == 'z' else 1} {1 if letter in 'ab' else 0}\n".encode()
        for letter in check_lists.LETTERS)

    def test_a_well_formed_table_is_read(self) -> None:
        answers, allowed, buckets, answer_buckets = check_lists.parse_counts(
            b"# sizes\n" + self.TABLE)
        self.assertEqual((answers, allowed, buckets["a"], buckets["z"]), (2, 27, 1, 2))
        self.assertEqual((answer_buckets["a"], answer_buckets["z"]), (1, 0))

    def test_a_broken_table_is_refused(self) -> None:
        cases = {
            self.TABLE.replace(b"z 2 0", b"z 3 0"): "allowed add up to 28",
            self.TABLE.replace(b"b 1 1", b"b 1 2"): "answers add up to 3",
            self.TABLE.replace(b"q 1 0\n", b""): "expected the counts",
            self.TABLE + b"q 1 0\n": "given twice",
            self.TABLE.replace(b"c 1 0", b"c 0 0"): "positive count",
            self.TABLE.replace(b"c 1 0", b"c 1"): "its answers too",
            self.TABLE.replace(b"b 1 1", b"b one 1"): "positive count",
            self.TABLE + b"extra 1\n": "expected the counts",
        }
        for data, text in cases.items():
            with self.assertRaises(ValueError, msg=data) as caught:
                check_lists.parse_counts(data)
            self.assertIn(text, str(caught.exception))

    def test_answers_of_the_wrong_first_letter_are_reported(self) -> None:
        words = read("answers.txt")
        b_word = next(w for w in words if w[0] == "b" and w not in check_lists.REQUIRED_ANSWERS)
        review = check_lists.read_reviewed([])[0]
        c_word = next(w for w, v in review.items()
                      if v == "ok" and w[0] == "c" and w not in set(words))
        answers = sorted(set(words) - {b_word} | {c_word})
        errors = check_lists.check_words(read("allowed.txt"), answers)
        self.assertTrue(any("begin with 'b', expected" in e for e in errors), errors)
        self.assertTrue(any("begin with 'c', expected" in e for e in errors), errors)


if __name__ == "__main__":
    unittest.main()
