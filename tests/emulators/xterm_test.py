"""The program in a real xterm (under Xvfb, 80x24), on a light or a dark theme, judged
from the pixels of screenshots: the statistics screen, a game with judged rows (and a
rejected row's red flash), the end screen, and the shell after ESC.

Every cell that holds a character must stand out from its background (a contrast of at
least 1.5:1); every cell must show the colour that was sent for it (xterm's palette
value for the index, or the theme's default); after ESC the shell's lines must be back
with the next prompt on the line after the command. The cells are found from the window
size (80x24 cells, no border); what each cell was meant to hold is told by replaying
the bytes the xterm received through libvterm (replay_cells).

    xterm_test.py light|dark PROGRAM REPLAY_CELLS [--keep DIR]
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import time

import session
from session import BEFORE, COMMAND, PROMPT

ROWS, COLS = 24, 80
HERE = os.path.dirname(os.path.abspath(__file__))

# The themes: xterm's colours for text and background.
THEMES = {
    "light": {"fg": "black", "bg": "white", "fg_rgb": (0, 0, 0), "bg_rgb": (255, 255, 255)},
    "dark": {"fg": "#d0d0d0", "bg": "#202020", "fg_rgb": (208, 208, 208),
             "bg_rgb": (32, 32, 32)},
}

# xterm's own values for the palette entries the program chooses.
XTERM_PALETTE = {
    0: (0, 0, 0),
    1: (205, 0, 0),
    2: (0, 205, 0),
    3: (205, 205, 0),
    8: (127, 127, 127),
    15: (255, 255, 255),
}
# The board's backgrounds out of the flash: green, yellow, grey.
BOARD_COLOURS = {2, 3, 8}

LEGIBLE = 1.5
FULL_BLOCK = 0x2588

# The board: six rows from terminal row 2, five cells from column 5.
BOARD_ROWS = range(2, 8)
BOARD_COLUMNS = range(5, 10)

NOT_A_WORD = "qqqqq"
LOSING_ROWS = ["pally", "blowy", "darns", "loran", "ports", "chops"]
RECORD = [42, 1, 5, 12, 11, 6, 3, 4]

# The system calls of a pause (x86-64): nanosleep, clock_nanosleep.
NANOSLEEPS = {"35", "230"}


def luminance(rgb):
    def channel(value):
        s = value / 255
        return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def hex_rgb(rgb):
    return "#%02x%02x%02x" % rgb


class Image:
    """A screenshot, from ImageMagick's binary PPM."""

    def __init__(self, ppm):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if header is None:
            raise AssertionError("import gave no 8-bit PPM")
        self.width, self.height = int(header[1]), int(header[2])
        self.pixels = ppm[header.end():]
        if self.width % COLS or self.height % ROWS:
            raise AssertionError(f"a window of {self.width}x{self.height} pixels is not "
                                 f"{COLS}x{ROWS} whole cells")
        self.cell_width = self.width // COLS
        self.cell_height = self.height // ROWS

    def cell(self, row, col):
        """The pixels of a cell (counted from 1), row by row."""
        out = []
        x0 = (col - 1) * self.cell_width
        for y in range((row - 1) * self.cell_height, row * self.cell_height):
            start = (y * self.width + x0) * 3
            line = self.pixels[start:start + self.cell_width * 3]
            out.extend(tuple(line[i:i + 3]) for i in range(0, len(line), 3))
        return out

    def cells(self, row, first, last):
        return [self.cell(row, col) for col in range(first, last + 1)]


class Display:
    """An Xvfb server on a free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as number:
            self.name = ":" + number.readline().strip()
        if self.name == ":":
            raise AssertionError("Xvfb did not start")

    def close(self):
        self.server.terminate()
        self.server.wait()


class XTerm:
    """An xterm of 80x24 cells whose shell runs through the relay; keys are typed on the
    X keyboard with xdotool."""

    def __init__(self, display, work, theme, keep):
        self.keep = keep
        if keep:
            os.makedirs(keep, exist_ok=True)
        self.work = work
        self.log = os.path.join(work.path, "received")
        window_file = os.path.join(work.path, "window")
        self.env = dict(os.environ, DISPLAY=display.name, LC_ALL="C.UTF-8", HOME=work.path)
        self.env.pop("XENVIRONMENT", None)
        self.process = subprocess.Popen(
            ["xterm", "-geometry", f"{COLS}x{ROWS}+0+0", "-b", "0", "-u8",
             "-fa", "DejaVu Sans Mono", "-fs", "11", "-fg", theme["fg"], "-bg", theme["bg"],
             "-xrm", "XTerm*cursorBlink: false", "-xrm", "XTerm*backarrowKey: false",
             "-xrm", "XTerm*backarrowKeyIsErase: false",
             "-e", sys.executable, os.path.join(HERE, "relay.py"), self.log, window_file,
             "env", f"PS1={PROMPT}", "bash", "--norc", "--noprofile", "-i"],
            cwd=work.path, env=self.env, stderr=subprocess.DEVNULL)
        self.window = session.wait_until(lambda: read_if_there(window_file),
                                         "the xterm's window")
        self.xdotool("windowfocus", "--sync", self.window)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env=self.env, capture_output=True)

    def type(self, text):
        self.xdotool("type", "--delay", "15", text)

    def key(self, *names):
        """Keys by their X names: Return, Escape, BackSpace (DEL here)."""
        self.xdotool("key", *names)

    def received(self):
        return os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def grab(self):
        shot = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"],
                              check=True, env=self.env, capture_output=True)
        return shot.stdout

    def settle(self, name):
        """Waits until nothing more has come for a while and the window no longer
        changes, and returns its picture, which is kept as NAME.png when asked."""
        last = -1
        while last != self.received():
            last = self.received()
            time.sleep(0.2)
        before = self.grab()
        while True:
            time.sleep(0.05)
            now = self.grab()
            if now == before:
                if self.keep:
                    subprocess.run(["convert", "ppm:-", os.path.join(self.keep, name + ".png")],
                                   input=now, check=True)
                return Image(now)
            before = now

    def cells(self, replay):
        """What each cell was meant to hold: (codepoint, text colour, background)."""
        lines = subprocess.run([replay, self.log, str(ROWS), str(COLS)], check=True,
                               capture_output=True, text=True).stdout.split("\n")
        cells = {}
        for line in filter(None, lines):
            row, col, ch, fg, bg = map(int, line.split())
            cells[row, col] = (ch, fg, bg)
        return cells

    def close(self):
        self.process.terminate()
        self.process.wait()


def read_if_there(path):
    try:
        with open(path, encoding="ascii") as text:
            return text.read().strip()
    except FileNotFoundError:
        return None


def sent_colour(index, default):
    if index == -1:
        return default
    if index not in XTERM_PALETTE:
        raise AssertionError(f"palette index {index} was sent; the program uses only "
                             f"{sorted(XTERM_PALETTE)}")
    return XTERM_PALETTE[index]


def judge_cell(pixels, ch, fg_rgb, bg_rgb):
    """What is wrong with a cell's pixels, or None."""
    counts = collections.Counter(pixels)
    shown = counts.most_common(1)[0][0]
    block = ch == FULL_BLOCK
    sent = fg_rgb if block else bg_rgb
    if shown != sent:
        return f"shows {hex_rgb(shown)} where {hex_rgb(sent)} was sent"
    if ch == ord(" "):
        return None
    ratio = contrast(shown, bg_rgb) if block else max(contrast(p, shown) for p in counts)
    if ratio < LEGIBLE:
        return f"stands out from its background only {ratio:.2f}:1"
    return None


def judge(image, cells, theme, what):
    """Fails, showing the first few, if any cell is wrong."""
    faults = []
    for (row, col), (ch, fg, bg) in sorted(cells.items()):
        fault = judge_cell(image.cell(row, col), ch, sent_colour(fg, theme["fg_rgb"]),
                           sent_colour(bg, theme["bg_rgb"]))
        if fault:
            faults.append(f"row {row} column {col} {chr(ch)!r} (text {fg}, background {bg}): "
                          f"{fault}")
    if faults:
        raise AssertionError(f"{what}: {len(faults)} cells wrong, the first:\n" +
                             "\n".join(faults[:8]))


def judged(term, name, check, patience=3.0):
    """Grabs the settled window and checks it, again while the check fails, for a
    loaded machine's xterm may draw late; the last failure stands after `patience`."""
    deadline = time.monotonic() + patience
    while True:
        image = term.settle(name)
        try:
            return check(image)
        except AssertionError:
            if time.monotonic() >= deadline:
                raise


def board_colours(cells):
    return {cells[row, col][2] for row in BOARD_ROWS for col in BOARD_COLUMNS}


class Run:
    """One run of the program in the xterm, screen by screen."""

    def __init__(self, term, work, theme, replay):
        self.term, self.work, self.theme, self.replay = term, work, theme, replay
        self.pid = None

    def screen(self, name, what, waiting=True):
        if waiting:
            session.wait_until(lambda: session.waits_for_a_key(self.pid),
                               f"the game to wait for a key on {what}")

        def check(image):
            cells = self.term.cells(self.replay)
            judge(image, cells, self.theme, what)
            return cells

        return judged(self.term, name, check)

    def rows(self, words):
        for word in words:
            self.term.type(word)
            self.term.key("Return")

    def flash(self):
        """Types a row that is not a word and stops the game during its red flash: the
        board is grabbed while the row is red; the shell reports the stop on the game's
        screen; fg brings the game back and the row is deleted."""
        self.term.type(NOT_A_WORD)
        session.wait_until(lambda: session.waits_for_a_key(self.pid), "the row typed")
        self.term.key("Return")
        session.wait_until(lambda: session.blocked_in(self.pid, NANOSLEEPS), "the red flash",
                           interval=0.001)
        os.kill(self.pid, 19)
        cells = self.screen("flash", "the red flash", waiting=False)
        if 1 not in board_colours(cells):
            raise AssertionError("no red cell on the board during the flash")
        self.term.type("fg")
        self.term.key("Return")
        session.wait_until(lambda: session.waits_for_a_key(self.pid), "the game after fg")
        self.term.key(*["BackSpace"] * len(NOT_A_WORD))


def alike(first, second):
    """Whether two cells show the same: a glyph drawn at another moment may differ in a
    few edge pixels where its neighbours' edges overlap it."""
    differing = sum(1 for a, b in zip(first, second)
                    if max(abs(x - y) for x, y in zip(a, b)) > 48)
    return differing <= max(2, len(first) // 20)


def same_cells(first, second, what):
    for col, (a, b) in enumerate(zip(first, second), 1):
        if not alike(a, b):
            raise AssertionError(f"{what} (column {col} differs)")


def play(term, work, theme, replay):
    run = Run(term, work, theme, replay)
    session.wait_until(lambda: term.received() > 0, "the shell's prompt")
    term.type(BEFORE)
    term.key("Return")
    term.type(COMMAND)
    before = term.settle("shell")
    term.key("Return")
    run.pid = work.wait_game_pid()
    run.screen("statistics", "the statistics screen")
    term.type("x")
    run.rows(LOSING_ROWS[:3])
    cells = run.screen("game", "a game of three rows")
    if not board_colours(cells) <= BOARD_COLOURS:
        raise AssertionError(f"the board's backgrounds {sorted(board_colours(cells))} are "
                             f"not only {sorted(BOARD_COLOURS)}")
    run.flash()
    run.rows(LOSING_ROWS[3:])
    run.screen("end", "the end screen")
    term.key("Escape")
    session.wait_until(lambda: work.game_pid() is None, "the game to end")
    term.type(BEFORE)
    judged(term, "shell-after-esc", lambda after: check_shell(before, after))


def check_shell(before, after):
    """The shell's lines (the command's row up to its cursor) are back, and the text
    typed at the next prompt is on the line after the command, the rest blank."""
    command_row = 4
    for row in range(1, command_row):
        same_cells(before.cells(row, 1, COLS), after.cells(row, 1, COLS),
                   f"after ESC: row {row} is not the shell's")
    typed = len(PROMPT + COMMAND)
    same_cells(before.cells(command_row, 1, typed), after.cells(command_row, 1, typed),
               "after ESC: the command's row is not the shell's")
    length = len(PROMPT + BEFORE)
    same_cells(before.cells(1, 1, length), after.cells(command_row + 1, 1, length),
               "after ESC: the next prompt is not on the line after the command")
    blank = [before.cell(ROWS, 1)] * COLS
    for row in range(command_row + 2, ROWS + 1):
        same_cells(blank, after.cells(row, 1, COLS), f"after ESC: row {row} is not blank")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("theme", choices=THEMES)
    parser.add_argument("program")
    parser.add_argument("replay")
    parser.add_argument("--keep", metavar="DIR",
                        help="keep each screenshot as DIR/NAME.png: shell, statistics, "
                        "game, flash, end, shell-after-esc")
    args = parser.parse_args()
    session.require("Xvfb", "xterm", "xdotool", "import", "bash")
    display = Display()
    try:
        with session.WorkDir(args.program) as work:
            work.write("stats.txt", session.counter_block(RECORD))
            term = XTerm(display, work, THEMES[args.theme], args.keep)
            try:
                play(term, work, THEMES[args.theme], args.replay)
            finally:
                term.close()
    except AssertionError as fault:
        print(f"FAILED ({args.theme} theme): {fault}")
        raise SystemExit(1) from None
    finally:
        display.close()
    print(f"passed ({args.theme} theme)")


if __name__ == "__main__":
    main()
