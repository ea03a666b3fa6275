#!/usr/bin/env python3
"""Runs a program with its standard error on a terminal (a pseudo-terminal of its own), as in
a user's shell, while its standard input and output stay those given to this script (a pipe a
test writes to and reads). What the program wrote on the terminal goes to this script's
standard error, byte for byte; the script ends with the program's exit code.

  on_a_terminal.py [--interrupt-on TEXT --report FILE] PROGRAM ARGS...

With --interrupt-on, the program gets SIGINT, as from Ctrl-C, once TEXT has appeared on the
terminal; FILE then gets the milliseconds from that signal to the program's end.
"""
import os
import pty
import signal
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    trigger = report = None
    if args[:1] == ["--interrupt-on"]:
        trigger, report, args = args[1].encode(), args[3], args[4:]
    master, slave = pty.openpty()
    child = subprocess.Popen(args, stderr=slave)
    os.close(slave)
    seen = b""
    sent = None
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:  # EIO: the program closed its end
            data = b""
        if not data:
            break
        seen += data
        sys.stderr.buffer.write(data)
        sys.stderr.buffer.flush()
        if trigger is not None and sent is None and trigger in seen:
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
    code = child.wait()
    if report is not None:
        with open(report, "w") as f:
            f.write("-1" if sent is None else str(int((time.monotonic() - sent) * 1000)))
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
