"""The shell's screen given back in tmux and in GNU screen (with its alternate screen
on): the game is started from a shell that has printed some lines, left in one of
several ways, and then the shell's lines must all be there with the next prompt on the
line right after the game's own lines, in the shell's own colours.

    multiplexer_test.py tmux|screen PROGRAM
"""

import functools
import os
import re
import shlex
import signal
import subprocess
import sys
import time

import session
from session import BEFORE, BEFORE_LINES, COMMAND, MARKER, PROMPT

ROWS, COLS = 24, 80
# How soon an ending signal must end the game while its output is held: a second, with
# room for a loaded machine.
ENDS_WITHIN = 2.0


class Tmux:
    """A tmux server of the test's own, one window of 80x24 running the shell."""

    def __init__(self, work):
        self.socket = os.path.join(work.path, "tmux.socket")
        self.tmux("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-c", work.path,
                  f"env PS1={shlex.quote(PROMPT)} bash --norc --noprofile -i")

    def tmux(self, *args):
        """A command to the test's server, also when the tests run inside a tmux."""
        env = {key: value for key, value in os.environ.items() if key != "TMUX"}
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True, env=env).stdout

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def key(self, name):
        """A key by name: Enter, Escape, C-z."""
        self.tmux("send-keys", name)

    def lines(self):
        """The window's rows, with the escape sequences of their colours."""
        return self.tmux("capture-pane", "-e", "-p").split("\n")[:ROWS]

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], check=False,
                       capture_output=True)


class Screen:
    """A GNU screen session of the test's own, from a screenrc that turns its alternate
    screen on."""

    KEYS = {"Enter": "\n", "Escape": "\\033", "C-z": "^Z", "C-s": "^S"}

    def __init__(self, work):
        self.work = work
        self.name = "fiveword-" + os.path.basename(work.path)
        work.write("screenrc", b"altscreen on\nstartup_message off\ndefutf8 on\n")
        subprocess.run(["screen", "-c", os.path.join(work.path, "screenrc"), "-S", self.name,
                        "-dm", "bash", "--norc", "--noprofile", "-i"],
                       check=True, cwd=work.path, env=dict(os.environ, PS1=PROMPT))

    def command(self, *args, check=True):
        """A command to the session; False when it fails, as before the session is up."""
        done = subprocess.run(["screen", "-S", self.name, "-X", *args], check=check,
                              capture_output=True)
        return done.returncode == 0

    def type(self, text):
        self.command("stuff", text.replace("\\", "\\\\").replace("^", "\\^"))

    def key(self, name):
        self.command("stuff", self.KEYS[name])

    def lines(self):
        copy = os.path.join(self.work.path, "hardcopy")
        if os.path.exists(copy):
            os.unlink(copy)
        session.wait_until(lambda: self.try_hardcopy(copy), "a hard copy of the window")
        with open(copy, encoding="utf-8", errors="replace") as text:
            return text.read().split("\n")[:ROWS]

    def try_hardcopy(self, copy):
        return (self.command("hardcopy", copy, check=False) and os.path.exists(copy) and
                os.path.getsize(copy) > 0)

    def close(self):
        subprocess.run(["screen", "-S", self.name, "-X", "quit"], check=False,
                       capture_output=True)


COLOUR = re.compile(r"\x1b\[[0-9;]*m")


def plain(lines):
    return [COLOUR.sub("", line).rstrip() for line in lines]


def shows(term, predicate):
    return lambda: predicate(plain(term.lines()))


def wait_lines(term, expected, what):
    """Waits until the window's first rows are `expected` and the rest are blank."""
    want = expected + [""] * (ROWS - len(expected))
    try:
        session.wait_until(shows(term, lambda lines: lines == want), what, timeout=5.0)
    except AssertionError:
        shown = "\n".join(f"{n:2}|{line}" for n, line in enumerate(plain(term.lines()), 1))
        wanted = "\n".join(f"{n:2}|{line}" for n, line in enumerate(want, 1))
        raise AssertionError(f"{what}\nthe window shows:\n{shown}\nexpected:\n{wanted}") from None


def start_game(term, work):
    """Prints the shell's lines, starts the game and waits for its first screen."""
    wait_lines(term, [PROMPT.rstrip()], "the shell's first prompt")
    term.type(BEFORE)
    term.key("Enter")
    wait_lines(term, BEFORE_LINES + [PROMPT.rstrip()], "the shell's lines")
    term.type(COMMAND)
    term.key("Enter")
    pid = work.wait_game_pid()
    session.wait_until(shows(term, lambda lines: lines[0] == session.FIRST_SCREEN_TEXT),
                       "the first screen")
    session.wait_until(lambda: session.waits_for_a_key(pid), "the game to wait for a key")
    return pid


def leave_with_esc(term, _pid):
    term.key("Escape")
    return []


def back_with_fg(term, pid):
    """Brings the stopped game back with fg, then leaves it with ESC."""
    term.type("fg")
    term.key("Enter")
    session.wait_until(shows(term, lambda lines: lines[0] == session.FIRST_SCREEN_TEXT),
                       "the first screen after fg")
    session.wait_until(lambda: session.waits_for_a_key(pid), "the game to wait for a key")
    term.key("Escape")


def suspend_then_fg(term, pid):
    term.key("C-z")
    stopped = ["", "[1]+  Stopped                 " + COMMAND]
    wait_lines(term, BEFORE_LINES + [PROMPT + COMMAND] + stopped + [PROMPT.rstrip()],
               "the shell after Ctrl-Z")
    back_with_fg(term, pid)
    return stopped + [PROMPT + "fg", COMMAND]


def stop_continue_then_fg(term, pid):
    """A stop from outside leaves the game's screen as it is: the shell's report of the
    stop and fg's echo of the command land on it, and go with it."""
    os.kill(pid, signal.SIGSTOP)
    session.wait_until(shows(term, lambda lines: any(line.startswith("[1]+  Stopped")
                                                     for line in lines)),
                       "the shell's report of the stop")
    os.kill(pid, signal.SIGCONT)
    back_with_fg(term, pid)
    return []


def continue_without_stop(term, pid):
    os.kill(pid, signal.SIGCONT)
    session.wait_until(lambda: session.waits_for_a_key(pid), "the game to handle the continue")
    term.key("Escape")
    return []


def end_by_signal(_term, pid):
    os.kill(pid, signal.SIGTERM)
    return ["Terminated"]


def end_by_signal_while_held(term, pid):
    """Output held with Ctrl-S and a key's screen waiting to be written: an ending signal
    from outside still ends the game, and the shell's output flows again. The key read
    shows that the Ctrl-S before it has been taken."""
    before = session.bytes_read(pid)
    term.key("C-s")
    term.type("x")
    session.wait_until(lambda: session.bytes_read(pid) > before, "the key after Ctrl-S read")
    sent = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    session.wait_until(lambda: not os.path.exists(f"/proc/{pid}/io"), "the game to end",
                       timeout=ENDS_WITHIN)
    print(f"  ended {time.monotonic() - sent:.3f} s after the signal")
    return ["Terminated"]


WAYS_OUT = {
    "ESC": leave_with_esc,
    "Ctrl-Z, fg, ESC": suspend_then_fg,
    "kill -CONT with no stop, ESC": continue_without_stop,
    "kill -STOP, kill -CONT, fg, ESC": stop_continue_then_fg,
    "kill -TERM": end_by_signal,
    "Ctrl-S, a key, kill -TERM": end_by_signal_while_held,
}


def check_way_out(tool, program, leave):
    with session.WorkDir(program) as work:
        term = tool(work)
        try:
            pid = start_game(term, work)
            after = leave(term, pid)
            session.wait_until(lambda: work.game_pid() is None, "the game to end")
            term.type(MARKER)
            expected = BEFORE_LINES + [PROMPT + COMMAND] + after + [PROMPT + MARKER]
            wait_lines(term, expected, "the shell's lines and the next prompt right under "
                       "the game's")
            prompt_row = term.lines()[len(expected) - 1]
            if COLOUR.search(prompt_row):
                raise AssertionError(f"the prompt is coloured: {prompt_row!r}")
        finally:
            term.close()


def main():
    tools = {"tmux": Tmux, "screen": Screen}
    if len(sys.argv) != 3 or sys.argv[1] not in tools:
        raise SystemExit(__doc__)
    session.require(sys.argv[1], "bash")
    session.run_checks((way, functools.partial(check_way_out, tools[sys.argv[1]], sys.argv[2],
                                               leave))
                       for way, leave in WAYS_OUT.items())


if __name__ == "__main__":
    main()
