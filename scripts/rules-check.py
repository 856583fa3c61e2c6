#!/usr/bin/env python3
"""Checks the alerting rules prometheus/kiv-alerts.yml with promtool: check
rules, then test rules on the series kiv-sim of the build directory given
writes, as the node exporter would serve them a minute apart:

  0 to 1499 min   the default lab (its Vqm not OK, a concentrator down);
  1500 to 1514    the lab a day later: the direct-port adapter gone, carrier
                  lost on K/M port 2:1:1:1;
  1515 to 1529    the same, the K/M's host link counting CRC errors;
  1530 to 1539    runs without the download device (kiv_metrics_success 0);
  1540 on         no run: the exporter serves the last file.

The expected alerts are prometheus/kiv-alerts.test.yml's; this script puts
the series in, with instance and job labels as a scrape adds them and the
timestamp's sample set to the test's clock.

usage: python3 scripts/rules-check.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LABS = os.path.join(ROOT, "data", "labs")
RULES = os.path.join(ROOT, "prometheus", "kiv-alerts.yml")
TESTS = os.path.join(ROOT, "prometheus", "kiv-alerts.test.yml")
SCRAPE = 'instance="host1:9100",job="node"'


def lab_text(name):
    with open(os.path.join(LABS, name)) as f:
        # The virtual clock: counters and data stand still between runs.
        return f.read().replace('clock = "real"', 'clock = "virtual"')


def edited(text, old, new, after=""):
    at = text.index(after) if after else 0
    where = text.index(old, at)
    return text[:where] + new + text[where + len(old):]


def day_after(text, crc_errors):
    """The default lab without its direct-port board, port 2:1:1:1 without
    carrier and the K/M's CRC count at crc_errors."""
    text = text[:text.index("# welk board 0")]
    text = edited(text, '"DSR", "CD"]', '"DSR"]', "# Line 1, concentrator 1, channel 1")
    return edited(text, "err_crc = [3, 0]", "err_crc = [%d, 0]" % crc_errors)


def samples(sim, lab, work):
    """The samples of one --metrics run on the lab text: {series: value}."""
    os.makedirs(os.path.join(work, "metrics"), exist_ok=True)
    path = os.path.join(work, "lab.toml")
    with open(path, "w") as f:
        f.write(lab)
    env = dict(os.environ, KIV_SIM_ROOT=work, KIV_LAB=path)
    p = subprocess.run([sim, "--metrics", "/metrics/kiv.prom"], env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    if p.returncode not in (0, 3, 255):
        sys.exit("rules-check: kiv-sim --metrics: exit status %d: %s" % (p.returncode, p.stderr))
    out = {}
    with open(os.path.join(work, "metrics", "kiv.prom")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            key, _, value = line.rstrip("\n").rpartition(" ")
            if "{" in key:
                key = key[:-1] + "," + SCRAPE + "}"
            else:
                key = key + "{" + SCRAPE + "}"
            out[key] = value
    return out


def values(phases, key):
    """promtool's notation for one series over the phases: each phase's
    value for its minutes, _ where the series is missing."""
    parts = []
    for minutes, snapshot in phases:
        v = snapshot.get(key)
        parts.append("_x%d" % minutes if v is None else "%sx%d" % (v, minutes - 1))
    return " ".join(parts)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sim = os.path.abspath(os.path.join(sys.argv[1], "kiv-sim"))
    p = subprocess.run(["promtool", "check", "rules", RULES], capture_output=True, text=True)
    print(p.stdout.strip())
    if p.returncode != 0:
        print(p.stderr, file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="kiv-rules-check.") as work:
        default = lab_text("default.toml")
        a = samples(sim, default, os.path.join(work, "a"))
        b1 = samples(sim, day_after(default, 3), os.path.join(work, "b1"))
        b2 = samples(sim, day_after(default, 9), os.path.join(work, "b2"))
        c = samples(sim, lab_text("no-download-device.toml"), os.path.join(work, "c"))
        for name, snapshot, key in [("a day later", b1, 'kiv_adapters{%s}' % SCRAPE),
                                    ("no download device", c,
                                     'kiv_metrics_success{%s}' % SCRAPE)]:
            if key not in snapshot:
                sys.exit("rules-check: %s: no %s" % (name, key))
        phases = [(1500, a), (15, b1), (15, b2), (10, c)]
        series = []
        stamp = "kiv_metrics_timestamp_seconds{%s}" % SCRAPE
        for key in sorted(set(a) | set(b1) | set(b2) | set(c)):
            if key == stamp:
                # The test's clock: one run a minute until 1539, then none.
                text = "0+60x1539 92340x30"
            else:
                # The last file stays served after the runs stop.
                last = c.get(key)
                text = values(phases, key) + (" %sx30" % last if last else " _x30")
            series.append({"series": key, "values": text})
        with open(TESTS) as f:
            tests = yaml.safe_load(f)
        tests["rule_files"] = [RULES]
        for t in tests["tests"]:
            if not t["input_series"]:  # the cases on the lab's series
                t["input_series"] = series
        path = os.path.join(work, "kiv-alerts.test.yml")
        with open(path, "w") as f:
            yaml.safe_dump(tests, f, sort_keys=False)
        p = subprocess.run(["promtool", "test", "rules", path], capture_output=True, text=True)
        print(p.stdout.strip())
        if p.returncode != 0:
            print(p.stderr, file=sys.stderr)
            print("rules-check: promtool test rules failed on %d series" % len(series),
                  file=sys.stderr)
            return 1
        print("rules-check: %d alerts tested on %d series of the lab" %
              (sum(len(t["alert_rule_test"]) for t in tests["tests"]), len(series)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
