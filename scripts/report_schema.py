#!/usr/bin/env python3
"""The reports' JSON schema held to what it promises, with Debian's
python3-jsonschema and nothing fetched:

- the schema is a valid draft 2020-12 schema and passes a strict check of
  its own: every subschema that uses an object keyword says "type"
  "object", every required key is defined beside it, every object the
  documents hold is closed (additionalProperties or unevaluatedProperties
  false), no keyword is unknown, every $defs entry is used;
- every document given validates, and what a schema cannot say holds: a
  loopback run's passed and failed add up to its cycles, failed counts the
  cycles that failed, not_run is count less the cycles;
- every document altered as a broken program would alter it (a key added,
  renamed or dropped, a state, type or counter it does not know, a sum
  that does not add up, a failure without its reason) is refused.

The documents are those the CTest cases compare (tests/e2e/reports) when
none are given; scripts/report-check.py runs the same checks on what the
example labs give.

usage: python3 scripts/report_schema.py [DOCUMENT.json...]
"""
import copy
import glob
import json
import os
import sys

import jsonschema

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMA = os.path.join(ROOT, "docs", "kiv-report.schema.json")

# The keywords the schema may use: draft 2020-12's, and its annotations.
KEYWORDS = {
    "$schema", "$id", "$ref", "$defs", "title", "description", "type", "const", "enum",
    "properties", "required", "additionalProperties", "unevaluatedProperties",
    "propertyNames", "dependentRequired", "items", "minItems", "maxItems", "uniqueItems",
    "minimum", "maximum", "minLength", "pattern", "allOf", "anyOf", "oneOf", "not", "if",
    "then", "else",
}
OBJECT_KEYWORDS = {"properties", "required", "additionalProperties", "unevaluatedProperties",
                   "propertyNames", "dependentRequired"}
ARRAY_KEYWORDS = {"items", "minItems", "maxItems", "uniqueItems"}
APPLICATORS = ("allOf", "anyOf", "oneOf")


def types_of(s):
    t = s.get("type")
    return set(t if isinstance(t, list) else [t]) if t else set()


def strict_problems(schema):
    """What ajv's strict mode would refuse, and objects left open."""
    problems = []
    used = set()

    def walk(s, where, in_branch):
        if not isinstance(s, dict):
            return
        for k in s:
            if k not in KEYWORDS:
                problems.append("%s: unknown keyword %s" % (where, k))
        if "$ref" in s:
            used.add(s["$ref"])
        kinds = types_of(s)
        if OBJECT_KEYWORDS & set(s) and "object" not in kinds:
            problems.append("%s: %s without type object" % (where, sorted(OBJECT_KEYWORDS & set(s))))
        if ARRAY_KEYWORDS & set(s) and "array" not in kinds:
            problems.append("%s: %s without type array" % (where, sorted(ARRAY_KEYWORDS & set(s))))
        for key in s.get("required", []):
            if key not in s.get("properties", {}):
                problems.append("%s: required %s is not defined beside it" % (where, key))
        # An object the documents hold is closed, unless it is a branch of
        # one that is (an if, a then, an allOf entry), or a mere type check.
        if ("properties" in s and not in_branch and s.get("additionalProperties") is not False
                and s.get("unevaluatedProperties") is not False):
            problems.append("%s: an object left open" % where)
        for k, v in s.get("properties", {}).items():
            walk(v, where + "/properties/" + k, False)
        for k in ("items", "additionalProperties", "propertyNames", "not"):
            if isinstance(s.get(k), dict):
                walk(s[k], where + "/" + k, k == "not")
        for k in ("if", "then", "else"):
            walk(s.get(k), where + "/" + k, True)
        for k in APPLICATORS:
            for i, v in enumerate(s.get(k, [])):
                walk(v, "%s/%s/%d" % (where, k, i), True)

    walk({k: v for k, v in schema.items() if k != "$defs"}, "#", False)
    for name, s in schema.get("$defs", {}).items():
        walk(s, "#/$defs/" + name, False)
    for name in schema.get("$defs", {}):
        if "#/$defs/" + name not in used:
            problems.append("#/$defs/%s: never used" % name)
    return problems


def sum_problems(doc):
    """What the schema cannot say of a loopback run."""
    l = doc.get("loopback")
    if not isinstance(l, dict):
        return []
    problems = []
    cycles = l.get("cycles", [])
    failed = sum(1 for c in cycles if c.get("result") == "failed")
    if l.get("passed", 0) + l.get("failed", 0) != len(cycles):
        problems.append("passed and failed do not add up to the cycles")
    if l.get("failed") != failed:
        problems.append("failed is not the cycles that failed")
    if l.get("not_run") != l.get("count", 0) - len(cycles):
        problems.append("not_run is not count less the cycles")
    if [c.get("cycle") for c in cycles] != list(range(1, len(cycles) + 1)):
        problems.append("the cycles are not numbered 1, 2, ...")
    return problems


def problems_of(validator, doc):
    found = ["%s at %s" % (e.message[:200], list(e.absolute_path))
             for e in validator.iter_errors(doc)]
    return found + sum_problems(doc)


def alterations(doc):
    """The document altered as a broken program would: (what, document)."""
    out = []

    def alter(what, change):
        d = copy.deepcopy(doc)
        if change(d) is not False:
            out.append((what, d))

    def first(d, path):
        for k in path:
            if isinstance(d, list):
                if not d:
                    return None
                d = d[0]
            elif isinstance(d, dict) and k in d:
                d = d[k]
            else:
                return None
        return d

    alter("an extra top-level key", lambda d: d.update(extra=1))
    alter("ok dropped", lambda d: d.pop("ok"))
    alter("reason dropped", lambda d: d.pop("reason"))
    alter("ok that is not the reason's", lambda d: d.update(ok=not d["ok"]))
    alter("a mode it is not", lambda d: d.update(mode="metrics"))
    body = [k for k in doc if k not in ("program", "version", "mode", "ok", "reason")]
    for k in body:
        def rename(d, k=k):
            d[k + "s_"] = d.pop(k)
        alter("the key %s renamed" % k, rename)
        # Without its one body key a document not OK is a refusal's.
        if doc["ok"] or len(body) > 1:
            alter("the key %s dropped" % k, lambda d, k=k: d.pop(k))
    if not body:
        alter("a refusal with a body", lambda d: d.update(adapters=[]))

    def set_at(path, value, what):
        def change(d):
            parent = first(d, path[:-1])
            if not isinstance(parent, dict) or path[-1] not in parent:
                return False
            parent[path[-1]] = value
        alter(what, change)

    def add_at(path, what):
        def change(d):
            target = first(d, path)
            if not isinstance(target, dict):
                return False
            target["unknown_"] = 1
        alter(what, change)

    set_at(["adapters", 0, "state"], "BOGUS", "an adapter state it does not know")
    set_at(["adapters", 0, "type"], "Toaster", "an adapter type it does not know")
    add_at(["adapters", 0], "an extra key in an adapter")
    set_at(["adapter", "state"], "BOGUS", "a shown adapter's state it does not know")
    set_at(["adapter", "type"], "Toaster", "a shown adapter's type it does not know")
    add_at(["adapter"], "an extra key in a shown adapter")
    set_at(["adapter", "lines", 0, "concentrators", 0, "state"], "UP", "a concentrator state")
    add_at(["adapter", "lines", 0, "concentrators", 0], "an extra key in a concentrator")
    set_at(["counters"], {}, "counters: {}")
    add_at(["counters"], "an unknown counter")
    set_at(["counters", "ERR_CRC", "group"], "misc", "a counter group it does not know")
    add_at(["port", "signals"], "an extra signal")
    add_at(["port"], "an extra key in a port")
    set_at(["port", "concentrator_state"], "BOGUS", "a concentrator state of a port")
    set_at(["port", "input_modes"], "BRKINT:IXON", "modes as a text")
    set_at(["port", "pins"], "both", "pins it does not know")
    add_at(["loopback"], "an extra key in a loopback run")
    set_at(["loopback", "test"], "toaster", "a test it does not know")
    l = doc.get("loopback")
    if isinstance(l, dict):
        alter("passed that does not add up", lambda d: d["loopback"].update(
            passed=d["loopback"]["passed"] + 1))
        alter("not_run that does not add up", lambda d: d["loopback"].update(
            not_run=d["loopback"]["not_run"] + 1))
        if l["cycles"] and l.get("signal") is None:
            alter("an empty cycles", lambda d: d["loopback"].update(cycles=[]))
        for i, c in enumerate(l["cycles"]):
            if c["result"] == "failed":
                alter("a failed cycle with reason null",
                      lambda d, i=i: d["loopback"]["cycles"][i].update(reason=None))
            else:
                alter("a passed cycle with a reason",
                      lambda d, i=i: d["loopback"]["cycles"][i].update(reason="late"))
            alter("an extra key in a cycle",
                  lambda d, i=i: d["loopback"]["cycles"][i].update(extra=1))
        alter("an extra signal", lambda d: d["loopback"].update(signal=99))
    return out


def check_documents(validator, documents, fail):
    """Each (name, document): valid as it is, refused as altered."""
    refused = accepted = 0
    for name, doc in documents:
        for p in problems_of(validator, doc):
            fail("%s: %s" % (name, p))
        for what, altered in alterations(doc):
            if problems_of(validator, altered):
                refused += 1
            else:
                accepted += 1
                fail("%s: accepted with %s" % (name, what))
    return refused, accepted


def load():
    with open(SCHEMA) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return schema, jsonschema.Draft202012Validator(schema)


def main():
    failures = []

    def fail(text):
        failures.append(text)
        print("FAIL: " + text, file=sys.stderr)

    schema, validator = load()
    for p in strict_problems(schema):
        fail("schema: " + p)
    paths = sys.argv[1:] or sorted(glob.glob(os.path.join(ROOT, "tests", "e2e", "reports",
                                                          "*.json")))
    documents = []
    for path in paths:
        with open(path) as f:
            documents.append((os.path.basename(path), json.load(f)))
    refused, accepted = check_documents(validator, documents, fail)
    print("%d documents valid; %d of %d altered documents refused" %
          (len(documents), refused, refused + accepted))
    if not documents:
        fail("no documents to check")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
