#!/usr/bin/env python3
"""What each screen of kiv costs a serial console, in bytes.

    python3 bench/serial_cost.py [--terms xterm,vt220,vt100,linux] [--seconds 10]
                                 [--json FILE] [--before FILE]
                                 [--sim build/x64/kiv-sim] [--module build/x64/kiv-module-entry]
                                 [--floor build/x64/bench/kiv-floor]
                                 [--bound build/x64/bench/kiv-paint-bound]

Runs kiv-sim in a pseudo-terminal of 80x24 under a UTF-8 locale, once for
each terminal description of --terms, walks to every screen with the keys an
operator would press and counts the bytes the program writes: the paint of
each screen (from the key that opens it, or leaves the deeper screen over it,
until the output rests for a while) and the bytes per second over the next
--seconds seconds, on an idle port or board and, where the screen has any,
with live traffic. Beside them the same for kiv-floor, a minimal curses
program that draws one boxed 18x78 window once a second: the least a screen
that redraws each second can cost.

Beside each paint stands its bound: the fewest bytes that could draw the
screen the terminal shows at its end on that description, counted by
kiv-paint-bound (bench/paint_bound.cpp says how) from the screen the
end-to-end harness's terminal emulator holds and the description's own
capabilities. --json keeps the figures of a run; --before reads those of an
earlier run (of an older tree, say) into the table's "before" column.

The module screen runs in its test entry, kiv-module-entry (kiv-sim never
opens a module-based board: its first read goes to the quib device, which is
never open). The default lab gives every other screen but the condensed
concentrator screen, which needs more concentrators than fit at 24 rows, and
the host status counters and K/M channel screens with nothing moving (the
default lab's host links count all the time): those run on
bench/labs/nine-concentrators.toml, and so does the ports overview, on a copy
of that lab that it edits to raise one port's DCD: the bytes of the pass that
shows the change and of the pass that takes its mark away are the third
table. The legend is the start without -m. The
labs' clock is real: the figures are bytes, and a pass of a live screen is one
second either way.

Prints three Markdown tables, the paints, the rates and the changes; at 9600 baud (a start
and a stop bit) a byte costs 1/960 s. With the default --seconds 10 a run of
the four descriptions takes about 13 minutes, with --seconds 3 about 6.
"""
import argparse
import json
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


UTF8 = "C.UTF-8"


def environment(term, lab=None):
    env = {k: v for k, v in os.environ.items()
           if k not in ("KIV_LAB", "COLUMNS", "LINES", "TERMOPTS", "ESCDELAY")}
    env.update(TERM=term, LANG=UTF8, LC_ALL=UTF8,
               KIV_SIM_ROOT=tempfile.mkdtemp(prefix="kiv-bench."))
    if lab:
        env["KIV_LAB"] = lab
    return env


class Walk:
    """One description's walk: the paints and rates it measures."""

    def __init__(self, args, term):
        self.args = args
        self.term = term
        self.paints = []  # (screen, bytes, bound)
        self.rates = []   # (screen, idle B/s or None, live B/s or None)
        self.changes = []  # (what changed, bytes of the pass, bytes when the mark goes)

    def bound(self, s):
        with tempfile.NamedTemporaryFile(prefix="kiv-paint.") as f:
            f.write(s.since(0))
            f.flush()
            out = subprocess.run([self.args.bound, self.term, "24", "80", f.name],
                                 check=True, capture_output=True, text=True).stdout
        return int(out.split()[0])

    def paint(self, name, s, t0, expect=None):
        """The paint since t0, once `expect` has shown and the output rests."""
        if expect:
            s.wait_for(expect, t0)
        n = s.paint(t0)
        self.paints.append((name, n, self.bound(s)))
        return n

    def key(self, name, s, keys, expect=None):
        return self.paint(name, s, s.send(keys), expect)

    def rate(self, name, s, idle=None, live=None):
        self.rates.append((name, idle, live))


def walk(args, term):
    w = Walk(args, term)
    n = args.seconds

    s = Session([args.sim, "-m"], environment(term))
    try:
        w.paint("identify", s, 0, b"Lumo (ISA)")
        w.rate("identify", s, idle=s.rate(n))
        w.key("help (identify's page)", s, b"?", b"Continue")
        w.rate("help (identify's page)", s, idle=s.rate(n))
        w.key("identify, help left", s, b"\x1b")
        s.key(b"j")
        # Adapter 2, the K/M board: its line 1 is selected first.
        w.key("adapter configuration (K/M)", s, b"\r", b"Status")
        w.rate("adapter configuration (K/M)", s, idle=s.rate(n))
        w.key("line configuration (K/M)", s, b"\r")
        w.rate("line configuration (K/M)", s, idle=s.rate(n))
        w.key("adapter configuration, line configuration left", s, b"\x1b")
        # The counters of the default lab count all the time: live only.
        w.key("host status counters (K/M), links counting", s, b"s", b"Zero")
        w.rate("host status counters (K/M), links counting", s, live=s.rate(n))
        w.key("adapter configuration, counters left", s, b"\x1b")
        # Concentrator 1 of line 1: channel 1 moves data both ways,
        # channel 2 has DTR up and nobody there.
        s.key(b"l")
        w.key("channel (K/M): data both ways, host link moving", s, b"\r", b"LoopBack")
        w.rate("channel (K/M): data both ways, host link moving", s, live=s.rate(n))
        s.key(b"l")
        w.rate("channel (K/M): no data, host link moving", s, live=s.rate(n))
        w.key("adapter configuration, channel left", s, b"\x1b")
        w.key("identify, adapter configuration left", s, b"\x1b", b"Lumo (ISA)")
        # Adapter 5, the direct-port board: channel 1 at work, channel 2 idle.
        s.key(b"jjj")
        w.key("channel (direct-port)", s, b"\r", b"LoopBack")
        live = s.rate(n)
        s.key(b"l")
        w.rate("channel (direct-port): channel 1 at work, channel 2 idle", s,
               idle=s.rate(n), live=live)
        w.key("identify, channel left", s, b"\x1b", b"Lumo (ISA)")
    finally:
        s.close()

    s = Session([args.sim, "-m"], environment(term, os.path.join(HERE, "labs", "nine-concentrators.toml")))
    try:
        s.wait_for(b"K/M", 0)
        s.paint(0)
        s.key(b"\r", b"Press ANY key")
        s.key(b" ", b"condensed")
        w.key("concentrator (condensed, nine concentrators)", s, b"y", b"Status")
        w.rate("concentrator (condensed, nine concentrators)", s, idle=s.rate(n))
        w.key("host status counters, links still", s, b"s", b"Zero")
        w.rate("host status counters, links still", s, idle=s.rate(n))
        w.key("concentrator, counters left", s, b"\x1b")
        s.key(b"l")
        w.key("channel (K/M): nothing moving", s, b"\r", b"LoopBack")
        w.rate("channel (K/M): nothing moving", s, idle=s.rate(n))
        w.key("concentrator, channel left", s, b"\x1b")
    finally:
        s.close()

    # The ports overview of the nine concentrators' 112 ports, on a copy of
    # the lab: its paint, the rate while nothing moves, then DCD raised on
    # one port in the copy: the bytes of the pass that shows it (the row in
    # bold) and of the one five seconds on that takes the bold away.
    nine = os.path.join(HERE, "labs", "nine-concentrators.toml")
    with open(nine) as f:
        quiet = f.read() + '\n[[board.port]]\nnumber = 2\nsignals = ["DTR"]\n'
    copy = tempfile.NamedTemporaryFile("w", prefix="kiv-lab.", suffix=".toml", delete=False)
    copy.write(quiet)
    copy.close()
    s = Session([args.sim, "-m"], environment(term, copy.name))
    try:
        s.wait_for(b"K/M", 0)
        s.paint(0)
        w.key("ports overview (K/M, 112 ports)", s, b"p", b"Since")
        w.rate("ports overview (K/M, 112 ports), nothing moving", s, idle=s.rate(n))
        with open(copy.name + ".new", "w") as f:
            f.write(quiet.replace('["DTR"]', '["DTR", "CD"]'))
        t0 = time.monotonic()
        os.rename(copy.name + ".new", copy.name)
        s.wait_for(b"DCD", t0)
        marked = s.paint(t0)
        t1 = time.monotonic()
        time.sleep(6)
        w.changes.append(("ports overview: DCD up on one port", marked,
                          len(s.since(t1))))
        w.key("identify, ports overview left", s, b"\x1b", b"RETURN=Accept")
    finally:
        s.close()
        os.unlink(copy.name)

    # The identify screen never opens a module-based board in kiv-sim (its
    # first read goes to the quib device, which is never open): the module
    # screen runs in its test entry on the default lab.
    s = Session([args.module, "-m", "16qm,16", "M4qm,4,modem", "8qm ,8"], environment(term))
    try:
        w.paint("module (16qm, M4qm, 8qm)", s, 0, b"Adapt KBL Line")
        w.rate("module (16qm, M4qm, 8qm)", s, idle=s.rate(n))
    finally:
        s.close()

    # The legend, shown at the start without -m, and the identify screen after it.
    s = Session([args.sim], environment(term))
    try:
        w.paint("legend", s, 0, b"Press ANY key to continue")
        w.key("identify, legend left", s, b" ", b"Lumo (ISA)")
    finally:
        s.close()

    s = Session([args.floor, str(int(n + 30))], dict(environment(term)))
    try:
        w.paint("floor: one boxed 18x78 window each second", s, 0)
        w.rate("floor: one boxed 18x78 window each second", s, idle=s.rate(n))
    finally:
        s.close()
    return w


def fmt(v):
    if v is None:
        return "-"
    if isinstance(v, float):
        return "%.1f" % v
    return "%d" % v


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sim", default="build/x64/kiv-sim")
    p.add_argument("--module", default="build/x64/kiv-module-entry")
    p.add_argument("--floor", default="build/x64/bench/kiv-floor")
    p.add_argument("--bound", default="build/x64/bench/kiv-paint-bound")
    p.add_argument("--terms", default="xterm,vt220,vt100,linux")
    p.add_argument("--seconds", type=float, default=10.0)
    p.add_argument("--json", help="keep the figures of this run in FILE")
    p.add_argument("--before", help="the figures of an earlier run, from its --json")
    args = p.parse_args()
    terms = args.terms.split(",")
    walks = [walk(args, t) for t in terms]
    figures = {w.term: {"paints": w.paints, "rates": w.rates, "changes": w.changes}
               for w in walks}
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)
    before = {}
    if args.before:
        with open(args.before) as f:
            for term, got in json.load(f).items():
                for name, n, _ in got["paints"]:
                    before[(term, name, "paint")] = n
                for name, idle, live in got["rates"]:
                    before[(term, name, "rate")] = (idle, live)

    print("| screen (80x24) | description | bytes before | bytes after | bound | ratio "
          "| seconds at 9600 baud |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for name, _, _ in walks[0].paints:
        for w in walks:
            for n2, n, bound in w.paints:
                if n2 != name:
                    continue
                # 9600 baud with a start and a stop bit: 960 bytes a second.
                print("| %s | %s | %s | %d | %d | %.2f | %.1f |" % (
                    name, w.term, fmt(before.get((w.term, name, "paint"))), n, bound,
                    n / bound if bound else 0.0, n / 960.0))
    print()
    print("| screen (80x24) | description | idle B/s before | idle B/s after "
          "| live B/s before | live B/s after |")
    print("|---|---|---:|---:|---:|---:|")
    for name, _, _ in walks[0].rates:
        for w in walks:
            for n2, idle, live in w.rates:
                if n2 != name:
                    continue
                bi, bl = before.get((w.term, name, "rate"), (None, None))
                print("| %s | %s | %s | %s | %s | %s |" % (
                    name, w.term, fmt(bi), fmt(idle), fmt(bl), fmt(live)))
    print()
    print("| change | description | bytes of its pass | bytes when its mark goes |")
    print("|---|---|---:|---:|")
    for name, _, _ in walks[0].changes:
        for w in walks:
            for n2, marked, unmarked in w.changes:
                if n2 == name:
                    print("| %s | %s | %d | %d |" % (name, w.term, marked, unmarked))


if __name__ == "__main__":
    sys.exit(main())
