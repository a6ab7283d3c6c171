#!/usr/bin/env python3
"""Series over time from vantrel's openmetrics files, for the monitoring test.

A timeline is a list of .prom files, one per slot of STEP seconds: a file
given for several slots in a row is what node_exporter's textfile collector
serves until the next run replaces it. vantrel's own times (the values of
the *_timestamp_seconds series) are moved onto the timeline: a time of a
run is placed as far before that run's first slot as it was before the
run's report timestamp, so times carried in the report state (a gone radio's
last answer) land on the slot of the run that saw them.

  series.py promtool STEP FILE...   input_series for `promtool test rules`
                                    (YAML, indented for an "input_series:" key)
  series.py openmetrics START STEP FILE...
                                    the same samples at START + slot * STEP
                                    (seconds since 1970), for `promtool tsdb
                                    create-blocks-from openmetrics`
"""
import json
import sys

from metrics_check import raw_samples



def samples(path):
    """{(name, labels as written): value} of one exposition."""
    return {(name, tuple(labels)): value for name, labels, value in raw_samples(path)}


def timeline(step, files):
    """{(name, labels): [value or None per slot]} with vantrel's times moved onto the slots."""
    runs = []  # (first slot time, earliest block start, report time, samples) per distinct file
    per_slot = []
    for slot, path in enumerate(files):
        if not runs or runs[-1][4] != path:
            s = samples(path)
            starts = [v for (n, _), v in s.items() if n == "vantrel_block_last_scan_timestamp_seconds"]
            report = [v for (n, _), v in s.items() if n == "vantrel_report_timestamp_seconds"]
            if not starts or not report:
                sys.exit("%s: no block scan or report time" % path)
            runs.append((slot * step, min(starts), report[0], s, path))
        per_slot.append(len(runs) - 1)

    def moved(wall):
        j = 0
        for k, run in enumerate(runs):
            if run[1] - 1 <= wall:
                j = k
        return round(runs[j][0] + (wall - runs[j][2]), 3)

    series = {}
    for slot, j in enumerate(per_slot):
        for key, value in runs[j][3].items():
            if key[0].endswith("_timestamp_seconds"):
                value = moved(value)
            series.setdefault(key, [None] * len(files))[slot] = value
    return series


def selector(name, labels):
    return name + "{" + ",".join('%s="%s"' % kv for kv in labels) + "}"


def number(v):
    return "%.15g" % v


def main():
    if sys.argv[1] == "promtool":
        step, files = int(sys.argv[2]), sys.argv[3:]
        for (name, labels), values in sorted(timeline(step, files).items()):
            print("      - series: %s" % json.dumps(selector(name, labels)))
            print("        values: %s" % json.dumps(" ".join("_" if v is None else number(v) for v in values)))
    elif sys.argv[1] == "openmetrics":
        start, step, files = float(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
        by_name = {}
        for (name, labels), values in sorted(timeline(step, files).items()):
            by_name.setdefault(name, []).append((labels, values))
        for name, group in sorted(by_name.items()):
            print("# TYPE %s gauge" % name)
            for labels, values in group:
                for slot, v in enumerate(values):
                    if v is None:
                        continue
                    if name.endswith("_timestamp_seconds"):
                        v += start
                    print("%s %s %s" % (selector(name, labels), number(v), number(start + slot * step)))
        print("# EOF")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
