#!/usr/bin/env python3
"""Checks of vantrel's openmetrics output for tests/e2e/report_metrics_test.sh.

  metrics_check.py samples FILE           prints every vantrel_ sample of the
                                          exposition FILE, one a line, labels
                                          sorted, values as numbers (so two
                                          writers of the same samples print
                                          the same lines)
  metrics_check.py label FILE NAME ADDRESS LABEL
                                          prints the value of LABEL of the
                                          sample NAME of ADDRESS, escapes
                                          undone, as JSON (every character
                                          visible)
  metrics_check.py has FILE NAME          status 0 when FILE has a sample NAME
  metrics_check.py value FILE NAME [LABEL=VALUE...]
                                          prints the value of each sample NAME
                                          with those labels, one a line
  metrics_check.py sites FILE             prints the site label of every
                                          vantrel_ sample, each value once
                                          ("<none>" for a sample without one)
"""
import json
import re
import sys

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})?[ \t]+(\S+)(?:[ \t]+\S+)?$')
LABEL = re.compile(r'\s*([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"\s*,?')


def unescape(value):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "\\": "\\", '"': '"'}.get(m.group(1), "\\" + m.group(1)), value)


def raw_samples(path):
    """(name, [(label, value as written, still escaped)...], value) of each sample of FILE."""
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if not line or line.startswith("#"):
                continue
            m = SAMPLE.match(line)
            if not m:
                sys.exit("not a sample line: %r" % line)
            labels = []
            rest = m.group(2) or ""
            pos = 0
            while pos < len(rest):
                lm = LABEL.match(rest, pos)
                if not lm:
                    sys.exit("bad labels in %r" % line)
                labels.append((lm.group(1), lm.group(2)))
                pos = lm.end()
            yield m.group(1), labels, float(m.group(3))


def samples(path):
    for name, labels, value in raw_samples(path):
        yield name, {k: unescape(v) for k, v in labels}, value


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "samples":
        out = set()
        for name, labels, value in samples(path):
            if name.startswith("vantrel_"):
                out.add("%s %s %r" % (name, json.dumps(sorted(labels.items()), ensure_ascii=True), value))
        print("\n".join(sorted(out)))
    elif command == "label":
        name, address, label = sys.argv[3:6]
        for n, labels, _ in samples(path):
            if n == name and labels.get("address") == address:
                print(json.dumps(labels.get(label)))
                return
        sys.exit("no %s of %s" % (name, address))
    elif command == "value":
        wanted = dict(arg.split("=", 1) for arg in sys.argv[4:])
        for n, labels, value in samples(path):
            if n == sys.argv[3] and all(labels.get(k) == v for k, v in wanted.items()):
                print("%.15g" % value)
    elif command == "sites":
        print("\n".join(sorted({labels.get("site", "<none>") for n, labels, _ in samples(path)
                                if n.startswith("vantrel_")})))
    elif command == "has":
        sys.exit(0 if any(n == sys.argv[3] for n, _, _ in samples(path)) else 1)
    else:
        sys.exit("unknown check " + command)


if __name__ == "__main__":
    main()
