#!/usr/bin/env python3
"""Mutation check: break the program on purpose and see the tests catch it.

Usage:
    tools/mutants/mutants.py [--all] [--jobs N] [--deadline SECONDS]
                             [--only NAME[,NAME...]] [--table FILE]

Each mutant of the table (mutants.toml next to this script) replaces short,
distinctive texts of src/ with others.  The sources are copied into a scratch
tree (build-mutants/tree), built there once as `make test` builds them, and
the tests are run on the unchanged program first: they must all pass.  Then,
one mutant at a time, its texts are replaced in the scratch copy, the build is
brought up to date, and the tests the mutant names (a regular expression over
the test names of ctest) are run until one fails; the copy is then restored.
With --all every test runs for every mutant instead, and each failing test is
listed: a way to learn which tests catch a new mutant.

Every test gets its own deadline; a test past it counts as failed (a hang is
a failure).  The working tree is never changed.  Run it as root, as CI does:
the tests with players of other uids skip otherwise, and the mutants only
they catch survive.

A mutant may be listed as unseen, with the reason no test can see it: it must
still apply and build, and its tests must let it through (a test that catches
it means the note is out of date).

Prints one line per mutant, caught or survived with the test that caught it,
and exits 0 only when every mutant applies, builds and is caught or, listed
as unseen, survives.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import tomllib
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
SCRATCH = ROOT / "build-mutants"
TREE = SCRATCH / "tree"
BUILD = TREE / "build"
TABLE = Path(__file__).resolve().parent / "mutants.toml"
CONFIGURE = ["cmake", "--preset", "release", "-DFIVEWORD_TESTS=ON",
             "-DFIVEWORD_WERROR=OFF"]


@dataclass
class Edit:
    file: str
    find: str
    replace: str


@dataclass
class Mutant:
    name: str
    why: str
    tests: str
    edits: list[Edit] = field(default_factory=list)
    unseen: str | None = None  # why no test can see it


@dataclass
class Test:
    name: str
    command: list[str]
    cwd: str
    env: dict[str, str]
    skip_code: int | None


def load_table(path: Path) -> list[Mutant]:
    with path.open("rb") as file:
        data = tomllib.load(file)
    mutants = []
    for entry in data["mutant"]:
        edits = [Edit(e["file"], e["find"], e["replace"])
                 for e in entry["edit"]]
        mutants.append(Mutant(entry["name"], entry["why"], entry["tests"],
                              edits, entry.get("unseen")))
    return mutants


def tracked_files() -> list[str]:
    listing = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others",
         "--exclude-standard"],
        cwd=ROOT, check=True, capture_output=True).stdout
    return [name for name in listing.decode().split("\0")
            if name and (ROOT / name).is_file()]


def sync_tree() -> None:
    """Copies the working tree's files into the scratch tree, and removes the
    copies of files that are gone; a file whose copy is already the same keeps
    its time, so the build stays current."""
    names = tracked_files()
    kept = set(names)
    for copy in TREE.rglob("*"):
        name = copy.relative_to(TREE).as_posix()
        if copy.is_file() and not name.startswith("build/") and name not in kept:
            copy.unlink()
    for name in names:
        source = ROOT / name
        copy = TREE / name
        if copy.is_file() and copy.read_bytes() == source.read_bytes():
            continue
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, copy)


def run_quietly(command: list[str], cwd: Path) -> bool:
    result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        (SCRATCH / "last-failure.log").write_bytes(result.stdout)
    return result.returncode == 0


def build() -> bool:
    return run_quietly(["cmake", "--build", str(BUILD)], TREE)


def list_tests() -> list[Test]:
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=BUILD,
                           check=True, capture_output=True).stdout
    tests = []
    for entry in json.loads(shown)["tests"]:
        properties = {p["name"]: p["value"]
                      for p in entry.get("properties", [])}
        env = dict(os.environ)
        for setting in properties.get("ENVIRONMENT", []):
            key, _, value = setting.partition("=")
            env[key] = value
        skip = properties.get("SKIP_RETURN_CODE")
        # A parameterised test's name is followed by a note of its parameter.
        name = entry["name"].split("  # ")[0]
        tests.append(Test(name, entry["command"],
                          properties.get("WORKING_DIRECTORY", str(BUILD)),
                          env, int(skip) if skip is not None else None))
    return tests


def passes(test: Test, deadline: float) -> bool:
    """Runs one test in a session of its own, which is ended whole when the
    deadline passes."""
    with subprocess.Popen(test.command, cwd=test.cwd, env=test.env,
                          stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL,
                          start_new_session=True) as process:
        try:
            code = process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return False
    return code == 0 or code == test.skip_code


def failing(tests: list[Test], jobs: int, deadline: float,
            stop_at_first: bool) -> list[str]:
    """The names of the tests that fail, in the order given; only the first
    one found when stop_at_first."""
    failed: list[str] = []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = {}
        queue = list(tests)
        while queue or pending:
            while queue and len(pending) < jobs and not (
                    stop_at_first and failed):
                test = queue.pop(0)
                pending[pool.submit(passes, test, deadline)] = test
            if not pending:
                break
            done, _ = wait(pending, return_when=FIRST_COMPLETED)
            for future in done:
                if not future.result():
                    failed.append(pending[future].name)
                del pending[future]
    order = [test.name for test in tests]
    return sorted(failed, key=order.index)


def apply(mutant: Mutant) -> dict[Path, str] | str:
    """Replaces the mutant's texts in the scratch tree; the original texts of
    the files it changed, or why it no longer applies."""
    originals: dict[Path, str] = {}
    for edit in mutant.edits:
        path = TREE / edit.file
        originals.setdefault(path, path.read_text())
        current = path.read_text()
        found = current.count(edit.find)
        if found != 1:
            restore(originals)
            return f"{edit.file}: the text is found {found} times, not once"
        path.write_text(current.replace(edit.find, edit.replace))
    return originals


def restore(originals: dict[Path, str]) -> None:
    for path, text in originals.items():
        path.write_text(text)


def judge(mutant: Mutant, tests: list[Test], args) -> tuple[bool, str]:
    applied = apply(mutant)
    if isinstance(applied, str):
        return False, "does not apply: " + applied
    try:
        if not build():
            return False, "does not build (see build-mutants/last-failure.log)"
        if args.all:
            chosen = tests
        else:
            pattern = re.compile(mutant.tests)
            chosen = [t for t in tests if pattern.search(t.name)]
        if not chosen:
            return False, "names no test: " + mutant.tests
        failed = failing(chosen, args.jobs, args.deadline, not args.all)
    finally:
        restore(applied)
    if mutant.unseen is not None:
        if failed:
            return False, "caught by " + failed[0] + ", but listed as unseen"
        return True, "unseen, as listed: " + mutant.unseen
    if not failed:
        return False, f"SURVIVED {len(chosen)} tests"
    if args.all:
        return True, "caught by " + ", ".join(failed)
    more = f" (and {len(failed) - 1} more)" if len(failed) > 1 else ""
    return True, "caught by " + failed[0] + more


def prepare(args, mutants: list[Mutant]) -> list[Test] | None:
    TREE.mkdir(parents=True, exist_ok=True)
    sync_tree()
    if not run_quietly(CONFIGURE, TREE) or not build():
        print("mutants: the unchanged tree does not build "
              "(see build-mutants/last-failure.log)")
        return None
    tests = list_tests()
    if args.all:
        used = tests
    else:
        patterns = [re.compile(m.tests) for m in mutants]
        used = [t for t in tests if any(p.search(t.name) for p in patterns)]
    failed = failing(used, args.jobs, args.deadline, False)
    if failed:
        print("mutants: tests fail on the unchanged program: " +
              ", ".join(failed))
        return None
    return tests


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--all", action="store_true",
                        help="run every test for every mutant")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--deadline", type=float, default=30.0,
                        help="seconds each test may take (default 30)")
    parser.add_argument("--only", default="",
                        help="comma-separated names of the mutants to try")
    parser.add_argument("--table", type=Path, default=TABLE)
    args = parser.parse_args()

    mutants = load_table(args.table)
    if args.only:
        wanted = set(args.only.split(","))
        mutants = [m for m in mutants if m.name in wanted]
    started = time.monotonic()
    tests = prepare(args, mutants)
    if tests is None:
        return 1
    caught = 0
    for mutant in mutants:
        ok, verdict = judge(mutant, tests, args)
        caught += ok
        mark = "FAILED  " if not ok else "unseen  " if mutant.unseen else "caught  "
        print(f"{mark}{mutant.name}: {verdict}", flush=True)
    build()
    minutes = (time.monotonic() - started) / 60
    unseen = sum(m.unseen is not None for m in mutants)
    print(f"mutants: {caught - unseen} of {len(mutants) - unseen} caught, "
          f"{unseen} unseen as listed, in {minutes:.1f} min")
    return 0 if caught == len(mutants) else 1


if __name__ == "__main__":
    sys.exit(main())
