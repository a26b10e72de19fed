#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of 40 rows by 120 columns (TERM=xterm),
as a user at a terminal would: once the input screen has asked its second
question, it presses Enter twice (keeping both presets), then reads everything
the program shows until it ends. Exits with the command's exit status.

    on_terminal.py [--time TIME_FILE] SCREEN_FILE command [args ...]

What was left on the terminal at the end (the last 64 KiB the program sent)
is written to SCREEN_FILE. With --time, the seconds from starting the command
to its end are written to TIME_FILE: the program's wall time at a terminal,
without the start of this script's own interpreter, which a user at a real
terminal does not pay.
"""
import fcntl
import os
import pty
import struct
import sys
import termios
import time

ROWS, COLS = 40, 120
PROMPT = b"Inventors or assignees?"
KEEP = 64 << 10


def main():
    args = sys.argv[1:]
    time_file = None
    if args[:1] == ["--time"]:
        time_file, args = args[1], args[2:]
    screen_file, argv = args[0], args[1:]
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(sys.stdout.fileno(), termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        os.environ["TERM"] = "xterm"
        os.environ.pop("LINES", None)
        os.environ.pop("COLUMNS", None)
        os.execvp(argv[0], argv)
    seen = b""
    answered = False
    while True:
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # EIO: the program has ended and closed the terminal
            break
        if not chunk:
            break
        seen = (seen + chunk)[-KEEP:]
        if not answered and PROMPT in seen:
            os.write(master, b"\r\r")
            answered = True
    _, status = os.waitpid(pid, 0)
    if time_file:
        with open(time_file, "w") as f:
            f.write("%.3f\n" % (time.monotonic() - start))
    with open(screen_file, "wb") as f:
        f.write(seen)
    sys.exit(os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode") else status >> 8)


if __name__ == "__main__":
    main()
