#!/usr/bin/env python3
"""Turn strace's record of build/fiveword's system calls into the floors' tables.

Usage:
    python3 bench/record_calls.py ESC GAMES END > bench/recorded_calls.h

ESC, GAMES and END are traces (strace -X raw -v) of the program's own calls, the C
library's start left out, on three inputs: one ESC; scripted lost games (bench/common.sh's
write_lost_games, at least two); no key at all. bench/record_calls.sh makes them.

The calls are cut where the floors must look at their input: each trace is split after
every read of the standard input. What every such piece ends with is the key wait and
read; the start-up comes before the first one; the game screen and the game-over screen
(with the record's update) are what the lost games' keys are followed by; the calls after
ESC and after the end of the input end the run. Each call is written as C data: its
number (SYS_ of <sys/syscall.h>) and each argument as a value or as a buffer of the
floor's: an in-buffer holding what the program passed (a signal set, a signal action with
the floor's handler and restorer in place of the program's, the handlers' stack, a
pollfd, terminal settings, a path), an out-buffer of a size, a write of a number of bytes.
Standard library only; x86-64 Linux, as strace shows it.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

# The number of argument registers that the floors pass to a system call.
MAX_ARGUMENTS = 5
SIGNAL_COUNT = 64

# Sizes of what the kernel writes back (x86-64): a file status, a filesystem status, a
# signal action, a signal set, an alternate stack, a resource limit, terminal settings
# and a process group.
STAT_SIZE = 144
STATFS_SIZE = 120
SIGACTION_SIZE = 32
SIGSET_SIZE = 8
STACK_SIZE = 24
RLIMIT_SIZE = 16
TERMIOS_SIZE = 36
PGRP_SIZE = 4

# Requests of ioctl by what their third argument is.
IOCTL_OUT_SIZES = {0x5401: TERMIOS_SIZE, 0x540F: PGRP_SIZE}  # TCGETS, TIOCGPGRP
IOCTL_SETTINGS = {0x5402, 0x5403, 0x5404}  # TCSETS, TCSETSW, TCSETSF
IOCTL_VALUES = {0x540A, 0x540B}  # TCXONC, TCFLSH

STANDARD_INPUT = 0
TERMIOS_FIELDS = ("c_iflag", "c_oflag", "c_cflag", "c_lflag")


class RecordError(Exception):
    pass


# --------------------------------------------------------------------------
# strace's text
# --------------------------------------------------------------------------

def strip_comments(text: str) -> str:
    """The text without its /* ... */ comments (strings kept whole)."""
    out, i = [], 0
    while i < len(text):
        if text[i] == '"':
            end = string_end(text, i)
            out.append(text[i:end])
            i = end
        elif text.startswith("/*", i):
            i = text.index("*/", i) + 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def string_end(text: str, start: int) -> int:
    """The index after the string that opens at START, and after its "..." if cut."""
    i = start + 1
    while text[i] != '"':
        i += 2 if text[i] == "\\" else 1
    i += 1
    return i + 3 if text.startswith("...", i) else i


def split_top(text: str, separator: str = ",") -> list[str]:
    """TEXT split at the SEPARATORs outside strings and brackets, each part stripped."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        char = text[i]
        if char == '"':
            i = string_end(text, i)
            continue
        if char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        elif char == separator and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
        i += 1
    tail = text[start:].strip()
    return parts + [tail] if tail or parts else []


def parse_line(line: str) -> tuple[str, list[str]]:
    """The name and the argument texts of one call of a trace."""
    match = re.match(r"([a-z_0-9]+)\((.*)\)\s+= ", strip_comments(line))
    if not match:
        raise RecordError(f"not a finished system call: {line}")
    return match.group(1), split_top(match.group(2))


def number(text: str) -> int:
    try:
        return int(text, 0)
    except ValueError:
        raise RecordError(f"not a number: {text}") from None


def flags(text: str) -> int:
    """A value strace shows as fields joined by |, each a number or none."""
    value = 0
    for part in text.split("|"):
        if part:
            value |= number(part)
    return value


def fields(text: str) -> dict[str, str]:
    if not (text.startswith("{") and text.endswith("}")):
        raise RecordError(f"not a record: {text}")
    pairs = (part.split("=", 1) for part in split_top(text[1:-1]))
    return {key: value for key, value in pairs}


def signal_set(text: str) -> int:
    complement = text.startswith("~")
    body = text[1:] if complement else text
    if not (body.startswith("[") and body.endswith("]")):
        raise RecordError(f"not a signal set: {text}")
    mask = 0
    for signal in body[1:-1].split():
        mask |= 1 << (number(signal) - 1)
    return ~mask & ((1 << SIGNAL_COUNT) - 1) if complement else mask


def c_string(text: str) -> str:
    if text.endswith("..."):
        raise RecordError(f"a path cut short by strace: {text}")
    return text


# --------------------------------------------------------------------------
# Arguments: what each is, by call
# --------------------------------------------------------------------------

NULL = ("value", 0)


def value(text: str) -> tuple:
    return ("value", 0 if text == "NULL" else number(text))


def out(size: int):
    return lambda text: NULL if text == "NULL" else ("out", size)


def in_set(text: str) -> tuple:
    return NULL if text == "NULL" else ("set", signal_set(text))


def in_action(text: str) -> tuple:
    if text == "NULL":
        return NULL
    record = fields(text)
    handler = number(record["sa_handler"])
    action_flags = flags(record["sa_flags"])
    restorer = number(record.get("sa_restorer", "0"))
    return ("action", handler if handler in (0, 1) else "own", action_flags,
            "own" if restorer else 0, signal_set(record["sa_mask"]))


def in_stack(text: str) -> tuple:
    if text == "NULL":
        return NULL
    record = fields(text)
    base = "own" if number(record["ss_sp"]) else 0
    return ("stack", base, flags(record["ss_flags"]), number(record["ss_size"]))


def in_polls(text: str) -> tuple:
    if not (text.startswith("[") and text.endswith("]")):
        raise RecordError(f"not a pollfd array: {text}")
    polls = tuple((number(f["fd"]), flags(f["events"]))
                  for f in map(fields, split_top(text[1:-1])))
    return ("polls", polls)


def in_settings(text: str) -> tuple:
    record = fields(text)
    cc = split_top(record["c_cc"][1:-1])
    return ("settings", tuple(flags(record[name]) for name in TERMIOS_FIELDS),
            number(record["c_line"]), tuple(number(c.split("]=", 1)[1]) for c in cc))


def in_path(text: str) -> tuple:
    return ("path", c_string(text))


def absent(text: str) -> tuple:
    if text != "NULL":
        raise RecordError(f"the floors pass no such buffer: {text}")
    return NULL


def ioctl_arguments(texts: list[str]) -> list[tuple]:
    request = number(texts[1])
    if request in IOCTL_OUT_SIZES:
        third = out(IOCTL_OUT_SIZES[request])(texts[2])
    elif request in IOCTL_SETTINGS:
        third = in_settings(texts[2])
    elif request in IOCTL_VALUES:
        third = value(texts[2])
    else:
        raise RecordError(f"an ioctl request the floors do not know: {texts[1]}")
    return [value(texts[0]), ("value", request), third]


def read_arguments(texts: list[str]) -> list[tuple]:
    fd, count = number(texts[0]), number(texts[2])
    buffer = ("input", count) if fd == STANDARD_INPUT else ("out", count)
    return [("value", fd), buffer, ("value", count)]


def write_arguments(texts: list[str]) -> list[tuple]:
    count = number(texts[2])
    return [value(texts[0]), ("bytes", count)] + [value(t) for t in texts[2:]]


def by_position(*kinds):
    def decode(texts: list[str]) -> list[tuple]:
        if len(texts) != len(kinds):
            raise RecordError(f"{len(texts)} arguments where {len(kinds)} were expected")
        return [kind(text) for kind, text in zip(kinds, texts)]
    return decode


ARGUMENTS = {
    "read": read_arguments,
    "write": write_arguments,
    "pwrite64": write_arguments,
    "close": by_position(value),
    "fstat": by_position(value, out(STAT_SIZE)),
    "lstat": by_position(in_path, out(STAT_SIZE)),
    "fstatfs": by_position(value, out(STATFS_SIZE)),
    "openat": by_position(value, in_path, value),
    "flock": by_position(value, value),
    "ioctl": ioctl_arguments,
    "rt_sigaction": by_position(value, in_action, out(SIGACTION_SIZE), value),
    "rt_sigprocmask": by_position(value, in_set, out(SIGSET_SIZE), value),
    "sigaltstack": by_position(in_stack, out(STACK_SIZE)),
    "poll": by_position(in_polls, value, value),
    "ppoll": by_position(in_polls, value, absent, in_set, value),
    "prlimit64": by_position(value, value, absent, out(RLIMIT_SIZE)),
    "getpgrp": by_position(),
    "exit_group": by_position(value),
}


def decode(line: str) -> tuple:
    """One call as (name, arguments), each argument a tuple that tells how to make it."""
    name, texts = parse_line(line)
    if name not in ARGUMENTS:
        raise RecordError(f"a system call the floors do not know: {line}")
    try:
        arguments = ARGUMENTS[name](texts)
    except (RecordError, KeyError, IndexError) as error:
        raise RecordError(f"{error}: {line}") from None
    if len(arguments) > MAX_ARGUMENTS:
        raise RecordError(f"more arguments than the floors pass: {line}")
    return (name, tuple(arguments))


def read_trace(path: str) -> list[tuple]:
    lines = Path(path).read_text(encoding="utf-8", errors="replace").splitlines()
    return [decode(line) for line in lines if not line.startswith(("+++", "---"))]


# --------------------------------------------------------------------------
# Segments
# --------------------------------------------------------------------------

def is_key_read(call: tuple) -> bool:
    return call[0] == "read" and call[1][0] == ("value", STANDARD_INPUT)


def pieces(calls: list[tuple]) -> tuple[list[list[tuple]], list[tuple]]:
    """The calls up to each key read, that read included, and the calls after the last."""
    done, current = [], []
    for call in calls:
        current.append(call)
        if is_key_read(call):
            done.append(current)
            current = []
    return done, current


def common_tail(lists: list[list[tuple]]) -> list[tuple]:
    size = 0
    while all(len(each) > size and each[-1 - size] == lists[0][-1 - size] for each in lists):
        size += 1
    return lists[0][len(lists[0]) - size:]


def the_same(name: str, candidates: list[list[tuple]]) -> list[tuple]:
    if any(candidate != candidates[0] for candidate in candidates):
        raise RecordError(f"the {name} differs between the recorded runs")
    return candidates[0]


def segments(esc: list[tuple], games: list[tuple], end: list[tuple]) -> dict:
    """The recording cut into what the floors' driver puts together, with the number of
    game screens a lost game draws before its game-over screen."""
    runs = [pieces(calls) for calls in (esc, games, end)]
    waited = [piece for keys, _ in runs for piece in keys]
    wait = common_tail(waited)
    if not wait or not is_key_read(wait[-1]):
        raise RecordError("no key wait common to every key")
    before = [piece[:len(piece) - len(wait)] for piece in waited]
    starts = [before[0], before[len(runs[0][0])], before[-1]]
    replies = before[len(runs[0][0]) + 1:-1]
    screen = replies[0] if replies else []
    screens = next((i for i, reply in enumerate(replies) if reply != screen), len(replies))
    game_over = replies[screens] if screens < len(replies) else []
    expected = ([screen] * screens + [game_over]) * (len(replies) // (screens + 1))
    if replies != expected or len(replies) < 2 * (screens + 1):
        raise RecordError("the lost games do not follow one another alike: "
                          f"{len(replies)} keys, {screens} game screens before a game over")
    return {
        "START_UP": the_same("start-up", starts),
        "KEY_WAIT": wait,
        "GAME_SCREEN": screen,
        "GAME_OVER": game_over,
        "ESC_EXIT": the_same("exit on ESC", [runs[0][1], runs[1][1]]),
        "INPUT_END_EXIT": runs[2][1],
        "screens": screens,
    }


# --------------------------------------------------------------------------
# The C tables
# --------------------------------------------------------------------------

class Tables:
    """The in-buffers of the recorded calls, each kind a table without repeats."""

    def __init__(self):
        self.entries: dict[str, list] = {}

    def index(self, kind: str, entry) -> int:
        table = self.entries.setdefault(kind, [])
        if entry not in table:
            table.append(entry)
        return table.index(entry)


def c_value(number_: int) -> str:
    return str(number_) if -4096 < number_ < 4096 else f"{number_:#x}"


def c_argument(argument: tuple, position: int, tables: Tables) -> str:
    kind, rest = argument[0], argument[1:]
    if kind == "value":
        return f"VALUE({c_value(rest[0])})"
    if kind == "out":
        return f"OUT({position}, {rest[0]})"
    if kind == "input":
        return f"INPUT({rest[0]})"
    if kind == "bytes":
        return f"BYTES({rest[0]})"
    if kind == "path":
        return f"PATH({rest[0]})"
    if kind == "polls":
        first = tables.index("polls", rest[0])
        return f"IN(FLOOR_POLLS_{first})"
    table = {"set": "FLOOR_SIGNAL_SETS", "action": "FLOOR_ACTIONS", "stack": "FLOOR_STACKS",
             "settings": "FLOOR_SETTINGS"}[kind]
    return f"IN({table}[{tables.index(kind, rest)}])"


def c_call(call: tuple, tables: Tables) -> str:
    name, arguments = call
    made = ", ".join(c_argument(a, i, tables) for i, a in enumerate(arguments))
    return f"    {{SYS_{name}, {{{made}}}}},"


def c_entry(kind: str, entry: tuple) -> str:
    if kind == "set":
        return f"{entry[0]:#x}UL"
    if kind == "action":
        handler, action_flags, restorer, mask = entry
        handler = "floor_on_signal" if handler == "own" else f"(floor_handler){handler}"
        restorer = "floor_restore" if restorer == "own" else "0"
        return f"{{{handler}, {action_flags:#x}UL, {restorer}, {mask:#x}UL}}"
    if kind == "stack":
        base, stack_flags, size = entry
        return f"{{{'floor_signal_stack' if base == 'own' else '0'}, {stack_flags}, {size}}}"
    modes, line, cc = entry
    return "{" + ", ".join(f"{m:#x}" for m in modes) + f", {line}, {{" + \
        ", ".join(map(str, cc)) + "}}"


TABLE_TYPES = {
    "set": ("unsigned long", "FLOOR_SIGNAL_SETS"),
    "action": ("struct floor_sigaction", "FLOOR_ACTIONS"),
    "stack": ("struct floor_stack", "FLOOR_STACKS"),
    "settings": ("struct floor_termios", "FLOOR_SETTINGS"),
}


def c_tables(tables: Tables) -> list[str]:
    lines = []
    for kind, (c_type, name) in TABLE_TYPES.items():
        entries = tables.entries.get(kind, [])
        if entries:
            lines.append(f"static const {c_type} {name}[] = {{")
            lines += [f"    {c_entry(kind, entry)}," for entry in entries]
            lines.append("};")
    if tables.entries.get("polls"):
        lines.append("/* Written back by the kernel (the events found). */")
    for i, polls in enumerate(tables.entries.get("polls", [])):
        made = ", ".join(f"{{{fd}, {events:#x}, 0}}" for fd, events in polls)
        lines.append(f"static struct floor_pollfd FLOOR_POLLS_{i}[] = {{{made}}};")
    return lines


def sizes(recorded: dict) -> dict[str, int]:
    """The floor's buffers as large as the largest recorded use of each."""
    found = {"out": 1, "input": 1, "bytes": 1, "stack": 1}
    for name in SEGMENT_NAMES:
        for _, arguments in recorded[name]:
            for argument in arguments:
                kind = argument[0]
                size = argument[3] if kind == "stack" else argument[-1]
                if kind in found:
                    found[kind] = max(found[kind], size)
    return found


SEGMENTS = {
    "START_UP": "From the program's first own call to its first key wait.",
    "KEY_WAIT": "The wait for a key, and its read: one byte, or none at the end of the input.",
    "GAME_SCREEN": "After a key that draws a game screen.",
    "GAME_OVER": "After the key that ends a game: the record's update, the game-over screen.",
    "ESC_EXIT": "After ESC: the terminal handed back, exit status 0.",
    "INPUT_END_EXIT": "After the end of the input: the terminal handed back, the message, "
                      "exit status 1.",
}
SEGMENT_NAMES = tuple(SEGMENTS)


def header(recorded: dict) -> str:
    tables, calls = Tables(), []
    for name in SEGMENT_NAMES:
        calls.append(f"/* {SEGMENTS[name]} */")
        calls.append(f"static const struct floor_recorded_call FLOOR_{name}_CALLS[] = {{")
        calls += [c_call(call, tables) for call in recorded[name]]
        calls.append("};")
    found = sizes(recorded)
    lines = [
        "/* build/fiveword's own system calls, recorded by bench/record_calls.sh from strace",
        " * and replayed by bench/floor_calls.h. Made, not written: re-record after a change",
        " * of the program's calls. */",
        "/* clang-format off */",
        "#ifndef FIVEWORD_RECORDED_CALLS_H",
        "#define FIVEWORD_RECORDED_CALLS_H",
        "",
        f"enum {{ FLOOR_OUT_SIZE = {found['out']}, FLOOR_INPUT_SIZE = {found['input']},"
        f" FLOOR_BYTES_SIZE = {found['bytes']} }};",
        f"enum {{ FLOOR_SIGNAL_STACK_SIZE = {found['stack']} }};",
        "/* Game screens drawn before the game-over screen of a scripted lost game. */",
        f"enum {{ FLOOR_GAME_SCREENS = {recorded['screens']} }};",
        "/* The floor's own buffers: what the calls write back, the keys read, the bytes",
        " * written (their content plays no part) and the handlers' stack. */",
        f"static unsigned char floor_out[{MAX_ARGUMENTS}][FLOOR_OUT_SIZE];",
        "static unsigned char floor_input[FLOOR_INPUT_SIZE];",
        "static const unsigned char floor_bytes[FLOOR_BYTES_SIZE];",
        "static unsigned char floor_signal_stack[FLOOR_SIGNAL_STACK_SIZE]"
        " __attribute__((aligned(16)));",
        "",
    ]
    lines += c_tables(tables) + [""] + calls + ["", "#endif", "/* clang-format on */", ""]
    return "\n".join(lines)


def main(argv: list[str]) -> int:
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        recorded = segments(*(read_trace(path) for path in argv[1:]))
    except RecordError as error:
        print(f"record_calls.py: {error}", file=sys.stderr)
        return 1
    sys.stdout.write(header(recorded))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
