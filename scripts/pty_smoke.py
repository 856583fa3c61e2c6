#!/usr/bin/env python3
"""Runs a kiv-sim in a pseudo-terminal of 80x24 to its identify screen and out.

    pty_smoke.py PROGRAM SANDBOX

Starts PROGRAM -m with TERM=xterm and KIV_SIM_ROOT=SANDBOX, waits (at most
30 seconds) until the identify screen lists the built-in lab's direct-port
adapter, sends ESC and expects the program to end with status 0.
"""
import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time


def main():
    program, sandbox = sys.argv[1], sys.argv[2]
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    env = {k: v for k, v in os.environ.items() if k not in ("KIV_LAB", "COLUMNS", "LINES")}
    env.update(TERM="xterm", KIV_SIM_ROOT=sandbox)
    proc = subprocess.Popen([program, "-m"], stdin=slave, stdout=slave, stderr=slave, env=env,
                            start_new_session=True, close_fds=True)
    os.close(slave)
    seen = b""

    def read_for(seconds):
        nonlocal seen
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    seen += os.read(master, 65536)
                except OSError:
                    return
            if proc.poll() is not None:
                return

    deadline = time.monotonic() + 30
    while b"Lumo (ISA)" not in seen and time.monotonic() < deadline and proc.poll() is None:
        read_for(0.5)
    if b"Lumo (ISA)" not in seen:
        proc.kill()
        sys.exit("pty_smoke: no identify screen from %s; it wrote: %r" % (program, seen[-400:]))
    os.write(master, b"\x1b")
    try:
        status = proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        sys.exit("pty_smoke: %s did not end after ESC" % program)
    read_for(0.2)
    if status != 0:
        sys.exit("pty_smoke: %s ended with status %d" % (program, status))
    print("pty_smoke: %s showed the identify screen and ended with status 0" % program)


if __name__ == "__main__":
    main()
