#!/usr/bin/env python3
"""What each screen of kiv costs a serial console, in bytes.

    python3 bench/serial_cost.py [--sim build/x64/kiv-sim] [--floor build/x64/kiv-floor]
                                 [--seconds 10]

Runs kiv-sim in a pseudo-terminal of 80x24 with TERM=xterm and -m, walks to
every screen with the keys an operator would press and counts the bytes the
program writes: the first paint of the screen (from the key that opens it
until the output rests for a while) and the bytes per second over the next
--seconds seconds, on an idle port or board and, where the screen has any,
with live traffic. Beside them the same for kiv-floor, a minimal curses
program that draws one boxed 18x78 window once a second: the least a screen
that redraws each second can cost.

The module screen runs in its test entry, kiv-module-entry (kiv-sim never
opens a module-based board: its first read goes to the quib device, which is
never open). The default lab gives every other screen but the condensed
concentrator screen,
which needs more concentrators than fit at 24 rows, and the host status
counters and K/M channel screens with nothing moving (the default lab's host
links count all the time): those run on bench/labs/nine-concentrators.toml. The labs' clock is real: the figures
are bytes, and a pass of a live screen is one second either way.

Prints a Markdown table; at 9600 baud a byte costs about a millisecond.
"""
import argparse
import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

REST = 0.4  # seconds without output that end a paint
HERE = os.path.dirname(os.path.abspath(__file__))


class Session:
    """One program in a pseudo-terminal; every byte it writes, with its time."""

    def __init__(self, argv, env):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.master = master
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     start_new_session=True, close_fds=True)
        os.close(slave)
        self.chunks = []  # (time, bytes)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                if self.proc.poll() is not None:
                    return
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.chunks.append((time.monotonic(), data))

    def since(self, t0, t1=None):
        with self.lock:
            return b"".join(d for t, d in self.chunks if t >= t0 and (t1 is None or t < t1))

    def last_output(self):
        with self.lock:
            return self.chunks[-1][0] if self.chunks else 0.0

    def send(self, keys):
        t = time.monotonic()
        os.write(self.master, keys)
        return t

    def wait_for(self, text, t0, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.since(t0):
                return
            time.sleep(0.05)
        raise RuntimeError("no %r on the screen; last bytes %r" % (text, self.since(t0)[-300:]))

    def paint(self, t0, timeout=20):
        """Bytes from t0 until the output has rested REST seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            time.sleep(0.05)
            last = self.last_output()
            if last >= t0 and time.monotonic() - last >= REST:
                return len(self.since(t0))
        raise RuntimeError("the output did not rest within %d s" % timeout)

    def rate(self, seconds, settle=1.5):
        """Bytes per second over `seconds`, after `settle` seconds in which a
        key's highlight fades."""
        time.sleep(settle)
        t0 = time.monotonic()
        time.sleep(seconds)
        return len(self.since(t0, t0 + seconds)) / seconds

    def key(self, keys, expect=None):
        t0 = self.send(keys)
        if expect:
            self.wait_for(expect, t0)
        self.paint(t0)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        os.close(self.master)


def sim_session(args, lab=None):
    env = {k: v for k, v in os.environ.items() if k not in ("KIV_LAB", "COLUMNS", "LINES")}
    env.update(TERM="xterm", KIV_SIM_ROOT=tempfile.mkdtemp(prefix="kiv-bench."))
    if lab:
        env["KIV_LAB"] = lab
    return Session([args.sim, "-m"], env)


def measure(rows, name, s, t0, seconds, expect=None, live=None):
    """The first paint since t0, then the idle rate; `live` moves to where
    traffic flows (keys, text to wait for) and measures there too."""
    if expect:
        s.wait_for(expect, t0)
    first = s.paint(t0)
    idle = s.rate(seconds)
    row = [name, first, idle, None]
    if live:
        keys, text = live
        s.key(keys, text)
        row[3] = s.rate(seconds)
    rows.append(row)


def run(args):
    rows = []
    n = args.seconds

    s = sim_session(args)
    try:
        t = time.monotonic()
        measure(rows, "identify", s, t, n, b"Lumo (ISA)")
        measure(rows, "help (identify's page)", s, s.send(b"?"), n, b"Continue")
        s.key(b"\x1b")
        s.key(b"j")
        # Adapter 2, the K/M board: its line 1 is selected first.
        measure(rows, "adapter configuration (K/M)", s, s.send(b"\r"), n, b"Status")
        measure(rows, "line configuration (K/M)", s, s.send(b"\r"), n)
        s.key(b"\x1b")
        # The counters of the default lab count all the time: live only.
        t = s.send(b"s")
        s.wait_for(b"Zero", t)
        first = s.paint(t)
        rows.append(["host status counters (K/M)", first, None, s.rate(n)])
        s.key(b"\x1b")
        # Concentrator 1 of line 1: channel 1 moves data both ways,
        # channel 2 has DTR up and nobody there.
        s.key(b"l")
        t = s.send(b"\r")
        s.wait_for(b"LoopBack", t)
        first = s.paint(t)
        rows.append(["channel (K/M): data both ways, host link moving", first, None, s.rate(n)])
        s.key(b"l")
        rows.append(["channel (K/M): no data, host link moving", None, None, s.rate(n)])
        s.key(b"\x1b")
        s.key(b"\x1b")
        # Adapter 5, the direct-port board: channel 1 at work, channel 2 idle.
        s.key(b"jjj")
        t = s.send(b"\r")
        s.wait_for(b"LoopBack", t)
        first = s.paint(t)
        live = s.rate(n)
        s.key(b"l")
        rows.append(["channel (direct-port)", first, s.rate(n), live])
    finally:
        s.close()

    s = sim_session(args, os.path.join(HERE, "labs", "nine-concentrators.toml"))
    try:
        s.wait_for(b"K/M", time.monotonic() - 60)
        s.paint(0)
        s.key(b"\r", b"Press ANY key")
        s.key(b" ", b"condensed")
        measure(rows, "concentrator (condensed, 9 concentrators)", s, s.send(b"y"), n, b"Status")
        measure(rows, "host status counters (links still)", s, s.send(b"s"), n, b"Zero")
        s.key(b"\x1b")
        s.key(b"l")
        measure(rows, "channel (K/M): nothing moving", s, s.send(b"\r"), n, b"LoopBack")
    finally:
        s.close()

    # The identify screen never opens a module-based board in kiv-sim (its
    # first read goes to the quib device, which is never open): the module
    # screen runs in its test entry on the default lab.
    env = {k: v for k, v in os.environ.items() if k not in ("KIV_LAB", "COLUMNS", "LINES")}
    env.update(TERM="xterm", KIV_SIM_ROOT=tempfile.mkdtemp(prefix="kiv-bench."))
    s = Session([args.module, "-m", "16qm,16", "M4qm,4,modem", "8qm ,8"], env)
    try:
        measure(rows, "module (16qm, M4qm, 8qm)", s, 0, n, b"Adapt KBL Line")
    finally:
        s.close()

    env = dict(os.environ, TERM="xterm")
    s = Session([args.floor, str(int(n + 30))], env)
    try:
        first = s.paint(0)
        rows.append(["floor: one boxed 18x78 window each second", first, s.rate(n), None])
    finally:
        s.close()
    return rows


def fmt(v, unit=""):
    if v is None:
        return "-"
    if isinstance(v, float):
        return "%.1f%s" % (v, unit)
    return "%d%s" % (v, unit)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sim", default="build/x64/kiv-sim")
    p.add_argument("--module", default="build/x64/kiv-module-entry")
    p.add_argument("--floor", default="build/x64/bench/kiv-floor")
    p.add_argument("--seconds", type=float, default=10.0)
    args = p.parse_args()
    rows = run(args)
    print("| screen (80x24, TERM=xterm) | first paint, bytes | idle, B/s | live, B/s |")
    print("|---|---:|---:|---:|")
    for name, first, idle, live in rows:
        print("| %s | %s | %s | %s |" % (name, fmt(first), fmt(idle), fmt(live)))


if __name__ == "__main__":
    sys.exit(main())
