#!/usr/bin/env python3
"""Tests of record_calls.py: strace's lines are decoded into what the floors must pass,
recordings are cut into the segments the floors' driver puts together, and what cannot be
replayed stops the recorder.

Usage:
    python3 bench/record_calls_test.py
"""

from __future__ import annotations

import unittest

import record_calls
from record_calls import RecordError

ALL = (1 << 64) - 1


def bit(signal: int) -> int:
    return 1 << (signal - 1)


# Lines as strace -X raw -v shows them, with what the floors must make of them.
DECODED = [
    ("rt_sigprocmask(0, ~[32 33 34], [], 8)   = 0",
     ("rt_sigprocmask", (("value", 0), ("set", ALL & ~(bit(32) | bit(33) | bit(34))),
                         ("out", 8), ("value", 8)))),
    ("rt_sigprocmask(0x2, [], NULL, 8)        = 0",
     ("rt_sigprocmask", (("value", 2), ("set", 0), ("value", 0), ("value", 8)))),
    ("rt_sigprocmask(0, ~[], ~[9 19 32 33 34], 8) = 0",
     ("rt_sigprocmask", (("value", 0), ("set", ALL), ("out", 8), ("value", 8)))),
    ("rt_sigaction(1, {sa_handler=0x4021d0, sa_mask=[20 21], sa_flags=0xc000004, "
     "sa_restorer=0x4059ee}, {sa_handler=0, sa_mask=[], sa_flags=0}, 8) = 0",
     ("rt_sigaction", (("value", 1), ("action", "own", 0xC000004, "own", bit(20) | bit(21)),
                       ("out", 32), ("value", 8)))),
    ("rt_sigaction(13, {sa_handler=0x1, sa_mask=[], sa_flags=0}, NULL, 8) = 0",
     ("rt_sigaction", (("value", 13), ("action", 1, 0, 0, 0), ("value", 0), ("value", 8)))),
    ("sigaltstack({ss_sp=0x42b4e0, ss_flags=0, ss_size=65536}, NULL) = 0",
     ("sigaltstack", (("stack", "own", 0, 65536), ("value", 0)))),
    ("ppoll([{fd=0, events=0x1}], 1, NULL, [], 8) = 1 ([{fd=0, revents=0x1}])",
     ("ppoll", (("polls", ((0, 1),)), ("value", 1), ("value", 0), ("set", 0), ("value", 8)))),
    ("poll([{fd=1, events=0x4}, {fd=0, events=0x1}], 2, 1000) = 1 ([{fd=1, revents=0x4}])",
     ("poll", (("polls", ((1, 4), (0, 1))), ("value", 2), ("value", 1000)))),
    ('openat(-100, "stats.txt", 0xa8902)      = 3',
     ("openat", (("value", -100), ("path", '"stats.txt"'), ("value", 0xA8902)))),
    ('read(0, "\\33", 1)                       = 1',
     ("read", (("value", 0), ("input", 1), ("value", 1)))),
    ('read(3, "\\0\\0", 64) = 64', ("read", (("value", 3), ("out", 64), ("value", 64)))),
    ('write(1, "\\33[2J", 4)                   = 4',
     ("write", (("value", 1), ("bytes", 4), ("value", 4)))),
    ('pwrite64(3, "\\1\\0", 64, 0) = 64',
     ("pwrite64", (("value", 3), ("bytes", 64), ("value", 64), ("value", 0)))),
    ("fstat(3, {st_dev=0xfe00, st_mode=0100644, st_atime=1799120951 /* 2027-01-05 */, "
     "st_size=64}) = 0", ("fstat", (("value", 3), ("out", 144)))),
    ("ioctl(0, 0x540f, 0x7ffe24ec52c4) = -1 ENOTTY (Inappropriate ioctl for device)",
     ("ioctl", (("value", 0), ("value", 0x540F), ("out", 4)))),
    ("ioctl(1, 0x540a, 0x1) = 0", ("ioctl", (("value", 1), ("value", 0x540A), ("value", 1)))),
    ("ioctl(0, 0x5402, {c_iflag=0x500, c_oflag=0|0|0|0|0|0|0x5, c_cflag=0xf|0x30|0x80, "
     "c_lflag=, c_line=0, c_cc=[[VINTR]=0x3, [VTIME]=0, [VMIN]=0x1]}) = 0",
     ("ioctl", (("value", 0), ("value", 0x5402),
                ("settings", (0x500, 0x5, 0xBF, 0), 0, (3, 0, 1))))),
    ("prlimit64(0, 0x1, NULL, {rlim_cur=RLIM64_INFINITY, rlim_max=RLIM64_INFINITY}) = 0",
     ("prlimit64", (("value", 0), ("value", 1), ("value", 0), ("out", 16)))),
    ("exit_group(1)                           = ?", ("exit_group", (("value", 1),))),
    ("getpgrp()                               = 4242", ("getpgrp", ())),
]

# Lines the floors could not make again, with a word of the reason given.
REFUSED = [
    ("nanosleep({tv_sec=0, tv_nsec=100000000}, NULL) = 0", "do not know"),
    ("ioctl(0, 0x5409, 0) = 0", "ioctl request"),
    ('openat(-100, "stats"..., 0x2a8000) = 3', "cut short"),
    ("ppoll([{fd=0, events=0x1}], 1, {tv_sec=1, tv_nsec=0}, [], 8) = 0", "no such buffer"),
    ("rt_sigprocmask(0, [HUP INT], NULL, 8) = 0", "not a number"),
    ("close(3, 4) = 0", "arguments"),
    ("write(1, \"x\", 1 <unfinished ...>", "not a finished"),
]


class DecodeTest(unittest.TestCase):
    def test_lines_become_the_calls_to_make(self) -> None:
        for line, expected in DECODED:
            with self.subTest(line=line):
                self.assertEqual(record_calls.decode(line), expected)

    def test_what_cannot_be_made_again_stops_the_recorder(self) -> None:
        for line, reason in REFUSED:
            with self.subTest(line=line):
                with self.assertRaisesRegex(RecordError, reason):
                    record_calls.decode(line)


def call(name: str, *values: int) -> tuple:
    return (name, tuple(("value", v) for v in values))


KEY = ("read", (("value", 0), ("input", 1), ("value", 1)))
WAIT = [call("rt_sigprocmask", 0), call("ppoll", 1), call("rt_sigprocmask", 2), KEY]
START = [call("sigaltstack", 1), call("write", 1, 152)]
SCREEN = [call("write", 1, 570)]
OVER = [call("flock", 3, 6), call("write", 1, 83)]
ESC = [call("ioctl", 1), call("exit_group", 0)]
END = [call("ioctl", 1), call("write", 1, 49), call("exit_group", 1)]


def run(*replies: list) -> list:
    """A recording: the start-up, then each reply followed by the key wait."""
    calls = START + WAIT
    for reply in replies:
        calls += reply + WAIT
    return calls


def games(screens: int) -> list:
    return [SCREEN] * screens + [OVER]


class SegmentsTest(unittest.TestCase):
    def test_recordings_are_cut_where_the_floors_look_at_their_input(self) -> None:
        replies = games(3) * 2
        found = record_calls.segments(run() + ESC, run(*replies) + ESC, run() + END)
        self.assertEqual(found["START_UP"], START)
        self.assertEqual(found["KEY_WAIT"], WAIT)
        self.assertEqual(found["GAME_SCREEN"], SCREEN)
        self.assertEqual(found["GAME_OVER"], OVER)
        self.assertEqual(found["ESC_EXIT"], ESC)
        self.assertEqual(found["INPUT_END_EXIT"], END)
        self.assertEqual(found["screens"], 3)

    def test_recordings_the_driver_cannot_play_are_refused(self) -> None:
        other = [call("write", 1, 571)]
        cases = {
            "second game longer": (run() + ESC, run(*games(3), *games(4)) + ESC, run() + END),
            "a third kind of reply": (run() + ESC, run(*games(3), other, *games(2)) + ESC,
                                      run() + END),
            "one game only": (run() + ESC, run(*games(3)) + ESC, run() + END),
            "no game over": (run() + ESC, run(*[SCREEN] * 6) + ESC, run() + END),
            "exits on ESC differ": (run() + ESC, run(*games(3) * 2) + ESC[1:], run() + END),
            "start-ups differ": (run() + ESC, run(*games(3) * 2) + ESC, START[1:] + WAIT + END),
        }
        for name, recording in cases.items():
            with self.subTest(name):
                with self.assertRaises(RecordError):
                    record_calls.segments(*recording)


class HeaderTest(unittest.TestCase):
    def test_the_program_s_handler_and_stack_become_the_floor_s(self) -> None:
        action = ("rt_sigaction", (("value", 2), ("action", "own", 0xC000004, "own", 0),
                                   ("out", 32), ("value", 8)))
        stack = ("sigaltstack", (("stack", "own", 0, 8192), ("value", 0)))
        ignored = ("rt_sigaction", (("value", 13), ("action", 1, 0, 0, 0), ("value", 0),
                                    ("value", 8)))
        found = record_calls.segments(run() + ESC, run(*games(1) * 2) + ESC, run() + END)
        found["START_UP"] = [stack, action, ignored] + found["START_UP"]
        text = record_calls.header(found)
        self.assertIn("{floor_on_signal, 0xc000004UL, floor_restore, 0x0UL},", text)
        self.assertIn("{(floor_handler)1, 0x0UL, 0, 0x0UL},", text)
        self.assertIn("{floor_signal_stack, 0, 8192},", text)
        self.assertIn("FLOOR_SIGNAL_STACK_SIZE = 8192", text)
        self.assertIn("FLOOR_GAME_SCREENS = 1", text)
        self.assertIn("{SYS_rt_sigaction, {VALUE(2), IN(FLOOR_ACTIONS[0]), OUT(2, 32), "
                      "VALUE(8)}},", text)


if __name__ == "__main__":
    unittest.main()
