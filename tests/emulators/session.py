"""What the tests in real terminal emulators share: a working directory that holds the
program, waiting for a condition, finding the game's process, and skipping a test whose
tool is missing."""

import os
import platform
import shutil
import struct
import sys
import tempfile
import time

# ctest counts a test that ends with this status as skipped (SKIP_RETURN_CODE).
SKIPPED = 77

# What the shell shows before the game starts: a line of text and the command.
PROMPT = "$ "
BEFORE = "echo before-one; echo before-two"
BEFORE_LINES = [PROMPT + BEFORE, "before-one", "before-two"]
COMMAND = "./fiveword"
# Typed at the prompt once the game has ended (never entered): where it shows is where
# the next prompt is.
MARKER = ": the next prompt"

FIRST_SCREEN_TEXT = "Press ESC to leave, or any key to play"

# The system calls in which a program waits for a key, by the machine's system-call
# numbers: read, or a wait until input is there (poll, pselect6, ppoll, and on 32-bit
# machines their 64-bit-time forms).
KEY_WAITS_BY_MACHINE = {
    "x86_64": {"0", "7", "270", "271"},
    "aarch64": {"63", "72", "73"},
    "riscv64": {"63", "72", "73"},
    "ppc64le": {"3", "167", "280", "281"},
    "s390x": {"3", "168", "301", "302"},
    "i686": {"3", "168", "308", "309", "413", "414"},
    "armv7l": {"3", "168", "335", "336", "413", "414"},
    "armv8l": {"3", "168", "335", "336", "413", "414"},
}
# A 32-bit program on a 64-bit kernel makes the 32-bit machine's calls.
WORD_MACHINES = {("x86_64", 4): "i686", ("aarch64", 4): "armv7l"}
MACHINE = platform.machine()
KEY_WAITS = KEY_WAITS_BY_MACHINE[WORD_MACHINES.get((MACHINE, struct.calcsize("P")), MACHINE)]


def require(*tools):
    """Skips the test, saying why, unless every tool is on the PATH."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print(f"SKIPPED: not installed: {' '.join(missing)} "
              "(tools/install-deps.sh emulators installs them)")
        sys.exit(SKIPPED)


def run_checks(checks):
    """Runs each (name, check) pair, telling of each; exits 1 after all if any failed."""
    failures = []
    for name, check in checks:
        try:
            check()
            print(f"ok: {name}")
        except AssertionError as fault:
            failures.append(f"{name}: {fault}")
    if failures:
        print("FAILED:\n" + "\n\n".join(failures))
        sys.exit(1)
    print("passed")


def wait_until(condition, what, timeout=10.0, interval=0.02):
    """Waits until condition() gives a true value and returns it; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class WorkDir:
    """A fresh directory that holds the program as ./fiveword; removed at the end."""

    def __init__(self, program):
        self.program = os.path.realpath(program)
        if not os.access(self.program, os.X_OK):
            raise SystemExit(f"no program at {program}")
        self.path = tempfile.mkdtemp(prefix="fiveword-emulator-")
        os.symlink(self.program, os.path.join(self.path, "fiveword"))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as out:
            out.write(data)

    def game_pid(self):
        """The process of the program started in this directory, or None."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
                cwd = os.readlink(f"/proc/{entry}/cwd")
            except OSError:
                continue
            if exe == self.program and cwd == self.path:
                return int(entry)
        return None

    def wait_game_pid(self):
        return wait_until(self.game_pid, "the game's process")


def pending_signals(pid):
    """The signals sent to the process and not yet handled, as a bit mask."""
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        fields = dict(line.split(":", 1) for line in status if ":" in line)
    return int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)


def blocked_in(pid, calls):
    """Whether the process has no signal pending and is blocked in one of the calls."""
    try:
        with open(f"/proc/{pid}/syscall", encoding="ascii") as call:
            number = call.read().split()[0]
        return pending_signals(pid) == 0 and number in calls
    except (OSError, IndexError):
        return False


def waits_for_a_key(pid):
    return blocked_in(pid, KEY_WAITS)


def bytes_read(pid):
    """How many bytes the process has read so far."""
    with open(f"/proc/{pid}/io", encoding="ascii") as io:
        fields = dict(line.split(":", 1) for line in io if ":" in line)
    return int(fields["rchar"])


def counter_block(counters):
    """The bytes of a statistics file holding these eight counters."""
    return b"".join(count.to_bytes(8, "little") for count in counters)
