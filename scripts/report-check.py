#!/usr/bin/env python3
"""Checks the modes without a screen of the kiv-sim of each build directory
given (build/x64 build/x86 in CI) with the real tools their readers use:

- the schema passes scripts/report_schema.py's strict check (and ajv's
  strict mode when an ajv is found: KIV_AJV, or ajv on the PATH);
- every --json document of every example lab validates against
  docs/kiv-report.schema.json (Debian's python3-jsonschema), adds up where
  the schema cannot say so, and is refused once altered as a broken
  program would alter it; the loopback runs are among them: on a port of
  every concentrator, module or single-line adapter (on the lab's virtual
  clock), every port of the plugs' lab and a modem pair of the default lab;
  a lab without the drivers gives its refusal's document;
- every lab's --metrics file, with and without --all-series, passes promtool
  check metrics; a run without the drivers leaves kiv_metrics_success 0;
- the node exporter, started on 127.0.0.1 on a free port with its textfile
  collector on a directory of its own, serves the metrics of the default lab
  with the states and counters that lab gives, and is stopped at the end.

usage: python3 scripts/report-check.py BUILD_DIR...
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import report_schema  # noqa: E402

LABS = os.path.join(ROOT, "data", "labs")
SCHEMA = os.path.join(ROOT, "docs", "kiv-report.schema.json")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def run(sim, lab, sandbox, *args):
    env = dict(os.environ, KIV_SIM_ROOT=sandbox, KIV_LAB=lab)
    p = subprocess.run([sim, *args], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def check_json(sim, validator, work):
    for name in sorted(os.listdir(LABS)):
        lab = os.path.join(LABS, name)
        sandbox = os.path.join(work, "json-" + name)
        status, out, err = run(sim, lab, sandbox, "--list", "--json")
        documents = [("--list", status, out)]
        listed = json.loads(out)
        if status == 255:  # a lab without the drivers: its refusal alone
            listed["adapters"] = []
        for a in listed["adapters"]:
            n = str(a["adapter"])
            documents.append(("--show " + n,) + run(sim, lab, sandbox, "--show", n, "--json")[:2])
            shown = json.loads(documents[-1][2]) if documents[-1][1] in (0, 3) else None
            if not shown:
                continue
            body = shown["adapter"]
            ports = []
            if body.get("kind") == "single-line" and body["ok"] and body["ports"]:
                ports = [n + ":1", n + ":" + str(body["ports"])]
            for line in body.get("lines", []):
                for c in line["concentrators"]:
                    if c["ports"]:
                        ports.append("%s:%d:%d:1" % (n, line["line"], c["concentrator"]))
            for m in body.get("modules", []):
                if m["ports"]:
                    ports.append("%s:1:%d:%d" % (n, m["module"], m["ports"]))
            for port in ports:
                documents.append(("--port " + port,) +
                                 run(sim, lab, sandbox, "--port", port, "--json")[:2])
            if body["type"] in ("K/M", "RTK/M") and body["ok"]:
                documents.append(("--counters " + n,) +
                                 run(sim, lab, sandbox, "--counters", n, "--json")[:2])
        if status != 255:
            documents += loopback_documents(sim, name, ports, os.path.join(work, "lb-" + name))
        parsed = []
        for what, status, out in documents:
            if status not in (0, 3) and not (status == 255 and what == "--list"):
                fail("%s %s: exit status %d" % (name, what, status))
                continue
            if not out:
                fail("%s %s: no document (exit status %d)" % (name, what, status))
                continue
            doc = json.loads(out)
            parsed.append(("%s %s" % (name, what), doc))
            if doc["ok"] != (status == 0):
                fail("%s %s: ok %s with exit status %d" % (name, what, doc["ok"], status))
        refused, accepted = report_schema.check_documents(validator, parsed, fail)
        print("  %s: %d documents, %d of %d altered ones refused" %
              (name, len(documents), refused, refused + accepted))


# Ports of the plugs' lab and a modem pair of the default lab, beside the
# first ports check_json finds on every lab.
LOOPBACK_PORTS = {
    "loopback.toml": [["1:%d" % c] for c in range(1, 9)] + [["2:%d" % c] for c in range(1, 6)],
    "default.toml": [["3:1:1:17", "--with", "3:1:1:19", "--count", "2"]],
}


def loopback_documents(sim, name, ports, work):
    """--loopback --json on the lab's ports, its clock made virtual so that
    no cycle waits."""
    os.makedirs(work)
    with open(os.path.join(LABS, name)) as f:
        text = f.read().replace('clock = "real"', 'clock = "virtual"')
    lab = os.path.join(work, name)
    with open(lab, "w") as f:
        f.write(text)
    documents = []
    for args in [[p] for p in ports] + LOOPBACK_PORTS.get(name, []):
        status, out, err = run(sim, lab, os.path.join(work, "sandbox"), "--loopback", *args,
                               "--json")
        if status == 1 and "is a modem's port" in err:
            continue  # its second modem is named by LOOPBACK_PORTS
        documents.append(("--loopback " + " ".join(args), status, out))
    return documents


def check_promtool(sim, work):
    for name, more in [(n, m) for n in sorted(os.listdir(LABS)) for m in ([], ["--all-series"])]:
        sandbox = os.path.join(work, "prom-" + name + "".join(more))
        os.makedirs(os.path.join(sandbox, "metrics"))
        status, _, err = run(sim, os.path.join(LABS, name), sandbox, "--metrics",
                             "/metrics/kiv.prom", *more)
        path = os.path.join(sandbox, "metrics", "kiv.prom")
        if status == 255:
            with open(path) as f:
                if "\nkiv_metrics_success 0\n" not in f.read():
                    fail("%s: a run without the drivers leaves no kiv_metrics_success 0" % name)
        mode = os.stat(path).st_mode & 0o777
        if mode != 0o644:
            fail("%s: the metrics file has mode %o" % (name, mode))
        with open(path, "rb") as f:
            p = subprocess.run(["promtool", "check", "metrics"], stdin=f, capture_output=True,
                               text=True)
        if p.returncode != 0:
            fail("%s: promtool check metrics: %s%s" % (name, p.stdout, p.stderr))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# What the default lab holds, as the exporter must serve it.
EXPECTED = {
    'kiv_metrics_success': 1,
    'kiv_adapters': 5,
    'kiv_adapter_up{adapter="1"}': 0,  # the Vqm shows FEP FAIL
    'kiv_adapter_up{adapter="2"}': 1,
    'kiv_adapter_ports{adapter="3"}': 108,
    'kiv_concentrator_up{adapter="2",concentrator="1",line="2"}': 1,
    'kiv_concentrator_up{adapter="3",concentrator="1",line="2"}': 0,  # down in the lab
    'kiv_host_receive_packets_total{adapter="2",path="1"}': 1000,
    'kiv_host_receive_packets_total{adapter="2",path="2"}': 400,
    'kiv_host_link_errors_total{adapter="2",counter="ERR_CRC"}': 3,
    'kiv_host_link_errors_total{adapter="2",counter="ERR_ORUN"}': 1,
    'kiv_port_signal{adapter="2",channel="1",concentrator="1",line="1",signal="DCD"}': 1,
    'kiv_port_signal{adapter="2",channel="2",concentrator="1",line="1",signal="RTS"}': 0,
    'kiv_port_signal{adapter="2",channel="3",concentrator="1",line="1",signal="OFC"}': 1,
    'kiv_port_buffered_bytes{adapter="2",channel="3",concentrator="1",direction="transmit",'
    'line="1"}': 120,
    'node_textfile_scrape_error': 0,
}


def check_exporter(sim, work):
    exporter = shutil.which("prometheus-node-exporter")
    if not exporter:
        fail("prometheus-node-exporter is not installed")
        return
    sandbox = os.path.join(work, "exporter")
    textfiles = os.path.join(sandbox, "metrics")
    os.makedirs(textfiles)
    status, _, err = run(sim, os.path.join(LABS, "default.toml"), sandbox, "--metrics",
                         "/metrics/kiv.prom", "--all-series")
    if status != 3:  # the Vqm and a concentrator are not OK
        fail("default lab --metrics: exit status %d: %s" % (status, err))
    port = free_port()
    log = open(os.path.join(work, "exporter.log"), "w")
    proc = subprocess.Popen(
        [exporter, "--web.listen-address=127.0.0.1:%d" % port, "--collector.disable-defaults",
         "--collector.textfile", "--collector.textfile.directory=" + textfiles],
        stdout=log, stderr=subprocess.STDOUT)
    try:
        text = None
        deadline = time.monotonic() + 30
        while text is None and time.monotonic() < deadline and proc.poll() is None:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=5) as r:
                    text = r.read().decode()
            except OSError:
                time.sleep(0.1)
        if text is None:
            fail("the node exporter did not serve /metrics (exit %s)" % proc.poll())
            return
        served = {}
        for line in text.splitlines():
            if line and not line.startswith("#"):
                key, _, value = line.rpartition(" ")
                served[key] = value
        for key, value in EXPECTED.items():
            if key not in served:
                fail("the exporter serves no %s" % key)
            elif float(served[key]) != value:
                fail("the exporter serves %s %s, the lab gives %s" % (key, served[key], value))
        print("  the exporter on port %d serves %d kiv samples" %
              (port, sum(1 for k in served if k.startswith("kiv_"))))
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        log.close()


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    schema, validator = report_schema.load()
    for p in report_schema.strict_problems(schema):
        fail("schema: " + p)
    ajv = os.environ.get("KIV_AJV") or shutil.which("ajv")
    if ajv:
        p = subprocess.run([ajv, "compile", "--spec=draft2020", "--strict=true", "-s", SCHEMA],
                           capture_output=True, text=True)
        if p.returncode != 0:
            fail("ajv --strict=true: %s%s" % (p.stdout, p.stderr))
        else:
            print("== ajv's strict mode takes the schema")
    else:
        print("== no ajv (KIV_AJV or on the PATH): its strict mode not run")
    for build in sys.argv[1:]:
        sim = os.path.abspath(os.path.join(build, "kiv-sim"))
        print("== reports of " + build)
        with tempfile.TemporaryDirectory(prefix="kiv-report-check.") as work:
            check_json(sim, validator, work)
            check_promtool(sim, work)
            check_exporter(sim, work)
    if failures:
        print("%d failures" % len(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
