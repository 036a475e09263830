"""Run by the xterm of a test: starts a command in a pseudo-terminal of its own, of the
xterm's size, and passes every key on to it and every byte it writes on to the xterm,
keeping a copy of those bytes in a log. The xterm's window id is written to a file.

    relay.py LOG WINDOW_ID_FILE COMMAND...
"""

import fcntl
import os
import pty
import select
import sys
import termios
import tty


def pass_on(source, target, log=None):
    """Copies what source has to target; False once source has ended."""
    try:
        data = os.read(source, 4096)
    except OSError:
        return False
    if not data:
        return False
    if log is not None:
        log.write(data)
        log.flush()
    while data:
        data = data[os.write(target, data):]
    return True


def main():
    log_path, window_file, *command = sys.argv[1:]
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        os.execvp(command[0], command)
    with open(window_file + ".new", "w", encoding="ascii") as out:
        out.write(os.environ["WINDOWID"])
    os.rename(window_file + ".new", window_file)
    tty.setraw(0)
    with open(log_path, "ab") as log:
        while True:
            ready, _, _ = select.select([0, master], [], [])
            if master in ready and not pass_on(master, 1, log):
                break
            if 0 in ready and not pass_on(0, master):
                break
    os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
