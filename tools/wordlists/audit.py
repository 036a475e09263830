#!/usr/bin/env python3
"""Measure how fair the word lists are, with figures that can be compared.

Usage:
    python3 tools/wordlists/audit.py [--rev REV]

Reads words/allowed.txt and words/answers.txt (with --rev, the lists of that
git revision instead), the sources as generate.py installs them and the
reviewed files next to this script, and prints:

- the answers by SCOWL size level, and percentiles of their subtitle counts;
- the answers that answer_review.txt keeps out, by reason, and every
  exclusion of the review by reason;
- the junk rate of a fixed random sample of the allowed words: the
  SAMPLE_SIZE words with the lowest SHA-256 digest of SAMPLE_SEED and the
  word, so that a word kept from one list to the next keeps its place in the
  sample.  Each sampled word is judged by reading in allowed_sample.txt:
  "real" (a word a player recognises), "rare" (an English word of a
  dictionary that few players know: archaic, dialect, technical) or "junk"
  (not an English word to a player: a fragment, an abbreviation, a name, a
  genus, a foreign word).  Sampled words without a verdict are listed and
  make the exit status 1;
- the real words that the allowed list rejects: words of word-list or of
  SCOWL up to REAL_MAX_LEVEL within the buckets' bounds, and words of
  added_words.txt.
Standard library only.
"""

from __future__ import annotations

import argparse
import hashlib
import subprocess
import sys
from collections import Counter

import check_lists
import generate

SAMPLE_NAME = "allowed_sample.txt"
SAMPLE_SIZE = 300
SAMPLE_SEED = "allowed-sample"
SAMPLE_VERDICTS = frozenset({"junk", "rare", "real"})
PERCENTILES = (1, 5, 10, 25, 50)


def read_lists(rev: str | None) -> tuple[list[str], list[str]]:
    lists = []
    for name in (generate.ALLOWED_NAME, generate.ANSWERS_NAME):
        if rev is None:
            text = (generate.WORDS_DIR / name).read_text(encoding="ascii")
        else:
            res = subprocess.run(["git", "show", f"{rev}:words/{name}"], cwd=generate.REPO_ROOT,
                                 stdout=subprocess.PIPE, check=True, text=True)
            text = res.stdout
        lists.append(text.split())
    return lists[0], lists[1]


def percentile(sorted_values: list[int], p: int) -> int:
    """The value below which p per cent of the values lie (nearest rank)."""
    rank = max(1, -(-p * len(sorted_values) // 100))
    return sorted_values[rank - 1]


def answer_figures(answers: list[str], src: generate.Sources) -> None:
    levels = Counter(src.scowl_level.get(w, 100) for w in answers)
    print("answers by SCOWL level: "
          + ", ".join(f"{'none' if lvl == 100 else lvl}: {n}" for lvl, n in sorted(levels.items())))
    counts = sorted(src.frequency.get(w, 0) for w in answers)
    print("subtitle counts of the answers, percentiles: "
          + ", ".join(f"p{p} {percentile(counts, p)}" for p in PERCENTILES)
          + f"; {sum(1 for c in counts if c < generate.FEW_OCCURRENCES)} answers below "
          f"{generate.FEW_OCCURRENCES}")
    poor = Counter(src.review[w] for w in answers if src.review.get(w) in check_lists.EXCLUDED)
    print(f"answers the review keeps out: {sum(poor.values())}"
          + "".join(f", {reason} {n}" for reason, n in sorted(poor.items())))
    unread = [w for w in answers if w not in src.review]
    print(f"answers the review has not read: {len(unread)} {' '.join(unread[:20])}")
    excluded = Counter(v for v in src.review.values() if v in check_lists.EXCLUDED)
    put_in = Counter(v for v in src.review.values() if v in check_lists.PUT_IN)
    print(f"review: {len(src.review)} verdicts; {sum(excluded.values())} exclusions ("
          + ", ".join(f"{reason} {n}" for reason, n in sorted(excluded.items()))
          + "); put in by hand: "
          + ", ".join(f"{reason} {n}" for reason, n in sorted(put_in.items())))


def real_words(src: generate.Sources) -> set[str]:
    """Five-letter words of word-list and of SCOWL up to REAL_MAX_LEVEL."""
    return src.word_list | {w for w, lvl in src.scowl_level.items()
                            if lvl <= generate.REAL_MAX_LEVEL and generate.FIVE.fullmatch(w)}


def sample_figures(allowed: list[str], real: set[str]) -> bool:
    errors: list[str] = []
    data = (check_lists.TOOL_DIR / SAMPLE_NAME).read_bytes()
    verdicts = check_lists.parse_reviewed(SAMPLE_NAME, data, SAMPLE_VERDICTS, errors)
    for e in errors:
        print(f"error: {e}", file=sys.stderr)
    sample = sorted(allowed, key=lambda w: hashlib.sha256(
        f"{SAMPLE_SEED} {w}".encode()).digest())[:SAMPLE_SIZE]
    unjudged = sorted(w for w in sample if w not in verdicts)
    judged = SAMPLE_SIZE - len(unjudged)
    print(f"sample of {SAMPLE_SIZE} allowed words, {judged} judged:")
    for verdict in sorted(SAMPLE_VERDICTS):
        words = sorted(w for w in sample if verdicts.get(w) == verdict)
        backed = sum(1 for w in words if w in real)
        print(f"  {verdict}: {len(words)} ({100 * len(words) / max(judged, 1):.1f}%), "
              f"{backed} of them in word-list or SCOWL up to level {generate.REAL_MAX_LEVEL}"
              + (f": {' '.join(words)}" if verdict != "real" else ""))
    if unjudged:
        print(f"  not judged in {SAMPLE_NAME}: {' '.join(unjudged)}")
    return not unjudged and not errors


def rejected_figures(allowed: list[str], real: set[str], src: generate.Sources) -> None:
    allowed_set = set(allowed)
    rejected = sorted(w for w in real if generate.in_bucket_bounds(w) and w not in allowed_set)
    from_word_list = [w for w in rejected if w in src.word_list]
    print(f"real words rejected: {len(rejected)} ({len(from_word_list)} of word-list), "
          f"e.g. {' '.join(rejected[:12])}")
    added = sorted(w for w in src.added if w not in allowed_set)
    print(f"added words rejected: {len(added)} of {len(src.added)}")


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rev", help="measure the lists of this git revision")
    args = ap.parse_args(argv)
    try:
        generate.ensure_debian_packages()
        generate.ensure_npm_packages()
        src = generate.read_sources()
    except generate.GenerationError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    allowed, answers = read_lists(args.rev)
    print(f"lists of {args.rev or 'the working tree'}: {len(allowed)} allowed, "
          f"{len(answers)} answers")
    answer_figures(answers, src)
    real = real_words(src)
    complete = sample_figures(allowed, real)
    rejected_figures(allowed, real, src)
    return 0 if complete else 1


if __name__ == "__main__":
    sys.exit(main())
