#!/usr/bin/env python3
"""Check words/allowed.txt and words/answers.txt against the list rules.

Usage:
    python3 tools/wordlists/check_lists.py [WORDS_DIR]

WORDS_DIR defaults to the repository's words/ directory.  Exits 0 when both
files follow every rule, 1 (after printing each violation) otherwise.
Besides the two lists it reads the list sizes (words/counts.txt) and the
reviewed files next to this script (answer_review.txt, added_words.txt,
refused_words.txt, spelling_review.txt), to check that they are applied.
Standard library only and no packages needed, so tests can call it.
"""

from __future__ import annotations

import re
import sys
from collections import Counter
from pathlib import Path

TOOL_DIR = Path(__file__).resolve().parent
WORDS_DIR = TOOL_DIR.parent.parent / "words"
COUNTS_NAME = "counts.txt"
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def parse_counts(data: bytes) -> tuple[int, int, dict[str, int], dict[str, int]]:
    """The answer count, the allowed count, the allowed words and the answers
    of each first letter, as counts.txt gives them.

    Raises ValueError unless the file gives the two totals and a line for each
    letter a to z, once each, every count a number (the allowed ones above 0),
    and the letters add up to the totals."""
    rows: dict[str, list[int]] = {}
    for i, line in enumerate(data.decode("ascii").splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        width = 3 if len(fields[0]) == 1 else 2
        if len(fields) != width or not all(f.isdigit() for f in fields[1:]) \
                or int(fields[1]) < 1:
            raise ValueError(f"{COUNTS_NAME}:{i}: expected a name and a positive count, "
                             f"and for a letter its answers too")
        if fields[0] in rows:
            raise ValueError(f"{COUNTS_NAME}:{i}: {fields[0]!r} given twice")
        rows[fields[0]] = [int(f) for f in fields[1:]]
    names = ["answers", "allowed", *LETTERS]
    if sorted(rows) != sorted(names):
        raise ValueError(f"{COUNTS_NAME}: expected the counts {' '.join(names)}")
    buckets = {letter: rows[letter][0] for letter in LETTERS}
    answers = {letter: rows[letter][1] for letter in LETTERS}
    for what, table in (("allowed", buckets), ("answers", answers)):
        if sum(table.values()) != rows[what][0]:
            raise ValueError(f"{COUNTS_NAME}: the letters' {what} add up to "
                             f"{sum(table.values())}, not to {rows[what][0]}")
    return rows["answers"][0], rows["allowed"][0], buckets, answers


ANSWER_COUNT, ALLOWED_COUNT, BUCKET_SIZES, ANSWER_BUCKET_SIZES = parse_counts(
    (WORDS_DIR / COUNTS_NAME).read_bytes())
# (letter, position, word): first/last word of a bucket of allowed.txt.
ALLOWED_BUCKET_ENDS = (
    ("a", "first", "aahed"),
    ("a", "last", "azyms"),
    ("b", "first", "baaed"),
    ("z", "last", "zymic"),
)
ALLOWED_FIRST = "aahed"
ALLOWED_LAST = "zymic"
ANSWERS_FIRST = "aback"
ANSWERS_LAST = "zonal"
REQUIRED_ALLOWED = (
    "crane", "level", "eerie", "plant", "alarm", "llama", "speed", "alone",
    "train", "rarer", "aback", "zonal", "aahed", "azyms", "baaed", "zymic",
    "boats", "moved",
)
REQUIRED_ANSWERS = ("crane", "level", "plant", "speed", "train", "alarm",
                    "llama", "alone")
# Inflected forms that must never be answers.
NOT_ANSWERS = ("boats", "moved", "plays")

WORD = re.compile(r"[a-z]{5}")

REVIEW_NAME = "answer_review.txt"
ADDED_NAME = "added_words.txt"
REFUSED_NAME = "refused_words.txt"
# Verdicts of the answer review.  "ok": a candidate of the rules, read and
# approved; "familiar": a word the rules do not offer, put in by hand;
# "restored": a word the inflection rule drops wrongly, put in by hand.  Every
# other verdict is the reason a candidate is kept out of the answers.
APPROVED = "ok"
PUT_IN = frozenset({"familiar", "restored"})
EXCLUDED = frozenset({
    "archaic", "brand", "dialect", "foreign", "inflection", "informal", "name",
    "obscure", "offensive", "place", "plural", "sensitive", "sexual",
    "technical", "variant",
})
VERDICTS = PUT_IN | EXCLUDED | {APPROVED}
# Why a word that no source counts as real is added to the allowed list.
ADDED_REASONS = frozenset({"derived", "informal", "loan", "modern", "technical"})
# Why the allowed list refuses a word that a source has: a misspelling is
# never allowed; a name or a fragment only fills a bucket that the other
# words cannot fill.
MISSPELLING = "misspelling"
REFUSED_REASONS = frozenset({MISSPELLING, "name", "fragment"})
# The misspelling screen's suspects that were read and are not misspellings
# (the others are refused as misspellings).
SPELLING_NAME = "spelling_review.txt"
SPELLING_VERDICTS = frozenset({"kept"})


def parse(name: str, data: bytes, errors: list[str]) -> list[str]:
    """Split a list file into words, reporting format problems."""
    if not data:
        errors.append(f"{name}: empty file")
        return []
    if not data.endswith(b"\n"):
        errors.append(f"{name}: does not end with a newline")
    if b"\r" in data:
        errors.append(f"{name}: contains carriage returns")
    text = data.decode("ascii", errors="replace")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for i, w in enumerate(lines, 1):
        if not WORD.fullmatch(w):
            errors.append(f"{name}:{i}: {w!r} is not five lower-case letters a-z")
            if len(errors) > 50:
                break
    return lines


def check_sorted(name: str, words: list[str], errors: list[str]) -> None:
    for i in range(1, len(words)):
        if words[i - 1] >= words[i]:
            what = "duplicate" if words[i - 1] == words[i] else "out of order"
            errors.append(f"{name}:{i + 1}: {words[i]!r} {what} after {words[i - 1]!r}")
            return


def parse_reviewed(name: str, data: bytes, reasons: frozenset[str],
                   errors: list[str]) -> dict[str, str]:
    """Read a reviewed file: "word reason" a line, ascending, '#' comments."""
    entries: dict[str, str] = {}
    previous = ""
    for i, line in enumerate(data.decode("ascii", errors="replace").splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        if len(fields) != 2 or not WORD.fullmatch(fields[0]):
            errors.append(f"{name}:{i}: expected a five-letter word and a reason")
            continue
        word, reason = fields
        if reason not in reasons:
            errors.append(f"{name}:{i}: {reason!r} is not one of {' '.join(sorted(reasons))}")
        if word <= previous:
            what = "duplicate" if word == previous else "out of order"
            errors.append(f"{name}:{i}: {word!r} {what} after {previous!r}")
        previous = word
        entries[word] = reason
    return entries


def read_reviewed(errors: list[str]) -> tuple[dict[str, str], dict[str, str], dict[str, str]]:
    """The answer review, the added and the refused allowed words, from TOOL_DIR."""
    files = []
    for name, reasons in ((REVIEW_NAME, VERDICTS), (ADDED_NAME, ADDED_REASONS),
                          (REFUSED_NAME, REFUSED_REASONS)):
        try:
            data = (TOOL_DIR / name).read_bytes()
        except OSError as e:
            errors.append(f"{name}: cannot read {TOOL_DIR / name}: {e.strerror}")
            data = b""
        files.append(parse_reviewed(name, data, reasons, errors))
    return files[0], files[1], files[2]


def read_spelling_review(errors: list[str]) -> dict[str, str]:
    """The verdicts on the misspelling screen's suspects, from TOOL_DIR."""
    try:
        data = (TOOL_DIR / SPELLING_NAME).read_bytes()
    except OSError as e:
        errors.append(f"{SPELLING_NAME}: cannot read {TOOL_DIR / SPELLING_NAME}: {e.strerror}")
        data = b""
    return parse_reviewed(SPELLING_NAME, data, SPELLING_VERDICTS, errors)


def check_reviewed(allowed_set: set[str], answers: list[str], review: dict[str, str],
                   added: dict[str, str], refused: dict[str, str],
                   kept: dict[str, str]) -> list[str]:
    """The reviewed files are applied to the lists."""
    errors: list[str] = []
    s_name = "answers.txt"
    excluded = sorted(w for w in answers if review.get(w) in EXCLUDED)
    if excluded:
        errors.append(f"{s_name}: {len(excluded)} answers that the review excludes: "
                      + " ".join(f"{w} ({review[w]})" for w in excluded[:10]))
    unread = sorted(w for w in answers if w not in review)
    if unread:
        errors.append(f"{s_name}: {len(unread)} answers not in {REVIEW_NAME}: "
                      f"{' '.join(unread[:10])}")
    answer_set = set(answers)
    missing = sorted(w for w, v in review.items() if v in PUT_IN and w not in answer_set)
    if missing:
        errors.append(f"{s_name}: {len(missing)} words put in by {REVIEW_NAME} are missing: "
                      f"{' '.join(missing[:10])}")
    missing = sorted(w for w in added if w not in allowed_set)
    if missing:
        errors.append(f"allowed.txt: {len(missing)} words of {ADDED_NAME} are missing: "
                      f"{' '.join(missing[:10])}")
    misspelt = sorted(w for w, reason in refused.items()
                      if reason == MISSPELLING and w in allowed_set)
    if misspelt:
        errors.append(f"allowed.txt: {len(misspelt)} misspellings of {REFUSED_NAME}: "
                      f"{' '.join(misspelt[:10])}")
    for name, other in ((ADDED_NAME, added), (SPELLING_NAME, kept)):
        both = sorted(other.keys() & refused.keys())
        if both:
            errors.append(f"{name} and {REFUSED_NAME} both have: {' '.join(both[:10])}")
    return errors


def check_words(allowed: list[str], answers: list[str]) -> list[str]:
    """Every rule on the two lists; returns the violations (empty if none)."""
    errors: list[str] = []
    a_name, s_name = "allowed.txt", "answers.txt"

    if len(allowed) != ALLOWED_COUNT:
        errors.append(f"{a_name}: {len(allowed)} words, expected {ALLOWED_COUNT}")
    check_sorted(a_name, allowed, errors)
    buckets: dict[str, list[str]] = {}
    for w in allowed:
        buckets.setdefault(w[:1], []).append(w)
    for letter in sorted(set(BUCKET_SIZES) | set(buckets)):
        got = len(buckets.get(letter, []))
        want = BUCKET_SIZES.get(letter, 0)
        if got != want:
            errors.append(f"{a_name}: bucket {letter!r} has {got} words, expected {want}")
    if allowed:
        if allowed[0] != ALLOWED_FIRST:
            errors.append(f"{a_name}: first word is {allowed[0]!r}, expected {ALLOWED_FIRST!r}")
        if allowed[-1] != ALLOWED_LAST:
            errors.append(f"{a_name}: last word is {allowed[-1]!r}, expected {ALLOWED_LAST!r}")
    for letter, pos, word in ALLOWED_BUCKET_ENDS:
        bucket = sorted(buckets.get(letter, []))
        got = (bucket[0] if pos == "first" else bucket[-1]) if bucket else None
        if got != word:
            errors.append(f"{a_name}: {pos} word of bucket {letter!r} is {got!r}, "
                          f"expected {word!r}")
    allowed_set = set(allowed)
    for w in REQUIRED_ALLOWED:
        if w not in allowed_set:
            errors.append(f"{a_name}: required word {w!r} is missing")

    if len(answers) != ANSWER_COUNT:
        errors.append(f"{s_name}: {len(answers)} words, expected {ANSWER_COUNT}")
    check_sorted(s_name, answers, errors)
    if answers:
        if answers[0] != ANSWERS_FIRST:
            errors.append(f"{s_name}: first word is {answers[0]!r}, expected {ANSWERS_FIRST!r}")
        if answers[-1] != ANSWERS_LAST:
            errors.append(f"{s_name}: last word is {answers[-1]!r}, expected {ANSWERS_LAST!r}")
    answer_set = set(answers)
    answer_buckets = Counter(w[0] for w in answers)
    for letter, want in ANSWER_BUCKET_SIZES.items():
        if answer_buckets[letter] != want:
            errors.append(f"{s_name}: {answer_buckets[letter]} words begin with {letter!r}, "
                          f"expected {want}")
    x_words = sorted(w for w in answer_set if w.startswith("x"))
    if x_words:
        errors.append(f"{s_name}: words beginning with x: {' '.join(x_words[:10])}")
    missing = sorted(answer_set - allowed_set)
    if missing:
        errors.append(f"{s_name}: {len(missing)} answers not in {a_name}: "
                      f"{' '.join(missing[:10])}")
    for w in REQUIRED_ANSWERS:
        if w not in answer_set:
            errors.append(f"{s_name}: required word {w!r} is missing")
    for w in NOT_ANSWERS:
        if w in answer_set:
            errors.append(f"{s_name}: contains the inflected form {w!r}")
    review, added, refused = read_reviewed(errors)
    kept = read_spelling_review(errors)
    errors += check_reviewed(allowed_set, answers, review, added, refused, kept)
    return errors


def check_dir(words_dir: Path) -> list[str]:
    errors: list[str] = []
    lists = {}
    for name in ("allowed.txt", "answers.txt"):
        path = words_dir / name
        try:
            data = path.read_bytes()
        except OSError as e:
            errors.append(f"{name}: cannot read {path}: {e.strerror}")
            lists[name] = []
            continue
        lists[name] = parse(name, data, errors)
    if errors:
        return errors
    return check_words(lists["allowed.txt"], lists["answers.txt"])


def main(argv: list[str]) -> int:
    if len(argv) > 2 or (len(argv) == 2 and argv[1] in ("-h", "--help")):
        print(__doc__.strip())
        return 0 if len(argv) == 2 else 2
    words_dir = Path(argv[1]) if len(argv) == 2 else WORDS_DIR
    errors = check_dir(words_dir)
    if errors:
        for e in errors:
            print(f"check_lists: {e}", file=sys.stderr)
        print(f"check_lists: FAILED with {len(errors)} problem(s) in {words_dir}",
              file=sys.stderr)
        return 1
    print(f"check_lists: OK ({words_dir}: {ALLOWED_COUNT} allowed, {ANSWER_COUNT} answers)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
