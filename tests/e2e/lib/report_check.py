#!/usr/bin/env python3
"""Checks of vantrel --report output for tests/e2e/report_test.sh.

  report_check.py table SCREEN JSON     the JSON rows drawn the way the CPE
                                        table draws a row equal the table's
                                        rows on SCREEN (a tmux capture)
  report_check.py same JSON CSV TEXT    the CSV (read by a CSV reader) and the
                                        text columns hold the JSON's values
  report_check.py new JSON OCTET...     exactly these octets are new
  report_check.py hostile JSON CSV TEXT the device texts set up by the test
                                        arrive as data in all three formats
The block is the simulated network's (SIMNET_PREFIX, e.g. "203.0.113.").
Prints what differs and exits 1 on a difference.
"""
import csv
import io
import json
import os
import re
import sys

PREFIX = os.environ.get("SIMNET_PREFIX", "203.0.113.")

FIELDS = ["prefix", "row", "address", "rtt_ms", "mac", "hostname", "quality", "signal", "noise",
          "db", "rx", "tx", "firmware", "build", "hardware", "snmp", "alien", "new", "gone", "scanned_at",
          "last_seen", "timeout", "asked"]
FLAGS = ("snmp", "alien", "new", "gone", "timeout", "asked")
# The glyphs the table draws for the control bytes 0..31 (and 127 as U+2302).
LOW_GLYPHS = ("\u0020\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
              "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def control_glyphs(raw):
    """The bytes as CSV holds them: control bytes as the UTF-8 of their glyphs."""
    out = b""
    for b in raw:
        if b < 32:
            out += LOW_GLYPHS[b].encode()
        elif b == 127:
            out += "\u2302".encode()
        else:
            out += bytes([b])
    return out
# ISO 8601 with the offset from UTC.
SCANNED_AT = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def load_json(path):
    with open(path, "rb") as f:
        rows = json.loads(f.read().decode("utf-8"))  # strict: the document must be valid UTF-8
    if not isinstance(rows, list):
        fail("the JSON document is not an array")
        return []
    for r in rows:
        if list(r.keys()) != FIELDS:
            fail("JSON names %s" % list(r.keys()))
        if not SCANNED_AT.match(r.get("scanned_at") or ""):
            fail("scanned_at %r" % r.get("scanned_at"))
        if r.get("last_seen") is not None and not SCANNED_AT.match(r["last_seen"]):
            fail("last_seen %r" % r.get("last_seen"))
        if not r.get("gone") and r.get("last_seen") != r.get("scanned_at"):
            fail("last_seen %r of a radio that answered is not its scan's %r" % (r.get("last_seen"), r.get("scanned_at")))
    return rows


def load_csv(path):
    with open(path, newline="", encoding="latin-1") as f:  # bytes as they are
        data = f.read()
    if not data.endswith("\r\n"):
        fail("CSV lines end in CR LF")
    rows = list(csv.reader(io.StringIO(data, newline="")))
    if rows[0] != FIELDS:
        fail("CSV header %s" % rows[0])
    return [dict(zip(FIELDS, r)) for r in rows[1:]]


def as_text(value):
    if value is None:  # not measured: a gone row
        return ""
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, float):
        return format(value, ".7g")
    return str(value)


def right(text, width):
    return text[:width] if len(text) >= width else text.rjust(width)


def table_row(r):
    """A row as the table draws it: the fields in drawing order, each over
    what it meets, cut at column 115."""
    cells = [" "] * 115

    def put(column, text):
        for k, ch in enumerate(text):
            if column - 1 + k < 115:
                cells[column - 1 + k] = ch

    mac = r["mac"].rstrip(" ")[-12:]
    put(19, mac)
    put(47, right(r["quality"], 3))
    put(51, right(r["signal"], 3))
    put(55, right(r["noise"], 4))
    put(60, right(as_text(r["rtt_ms"]), 4))
    put(1, right(str(r["row"]), 3) + "  " + r["address"] + " ")
    put(83, r["firmware"])
    put(92, " " * 8)
    put(93, r["build"])
    put(100, r["hardware"])
    put(66, right(r["db"], 2))
    put(69, right(r["rx"], 2))
    put(72, right(r["tx"], 2))
    put(32, right(r["hostname"], 14))
    return "".join(cells).rstrip(" ")


def ping_blanked(line):
    line = line.ljust(115)
    return (line[:59] + "    " + line[63:]).rstrip(" ")


def check_table(screen_path, json_path):
    rows = load_json(json_path)
    with open(screen_path, encoding="utf-8") as f:
        screen = f.read().split("\n")
    if not rows:
        fail("no rows in the report")
    rows = [r for r in rows if not r["gone"]]  # not in the table
    for r in rows:
        # A round trip is measured anew by every pass: the PING cells
        # (columns 60-63) are left out, and the report's must be a time.
        shown = ping_blanked(screen[2 + r["row"]])
        want = ping_blanked(table_row(r))
        if not (isinstance(r["rtt_ms"], (int, float)) and r["rtt_ms"] > 0):
            fail("row %d: rtt_ms %r" % (r["row"], r["rtt_ms"]))
        if shown != want:
            fail("row %d:\n  table:  %r\n  report: %r" % (r["row"], shown, want))
    below = screen[3 + len(rows)].strip() if len(screen) > 3 + len(rows) else ""
    if below:
        fail("the table has more rows than the report: %r" % below)


def text_columns(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines[-1] != "":
        fail("the text report ends with a line end")
    lines = lines[:-1]
    for line in lines:
        if any(ord(c) < 32 or ord(c) == 127 for c in line):
            fail("a control character in the text report: %r" % line)
    heads = [(m.group(), m.start(), m.end()) for m in re.finditer(r"\S+", lines[0])]
    if [h[0] for h in heads] != FIELDS:
        fail("text heading %r" % lines[0])
    return heads, lines[1:]


def check_text_value(heads, line, name, value):
    _, start, end = heads[FIELDS.index(name)]
    shown = value if value != "" else "-"
    if name in ("row", "rtt_ms"):
        ok = line[:end].endswith(shown) and (end - len(shown) == 0 or line[end - len(shown) - 1] == " ")
    else:
        ok = line[start:start + len(shown)] == shown and line[start + len(shown):start + len(shown) + 1] in ("", " ")
    if not ok:
        fail("text column %s: %r not at column %d in %r" % (name, shown, start, line))


def text_rtt(heads, line):
    """The round trip a text line shows (right-aligned in its column)."""
    _, _, end = heads[FIELDS.index("rtt_ms")]
    shown = line[:end].split(" ")[-1]
    try:
        if float(shown) <= 0:
            fail("text rtt_ms %r" % shown)
    except ValueError:
        fail("text rtt_ms %r is no number" % shown)
    return shown


def check_same(json_path, csv_path, text_path):
    rows = load_json(json_path)
    csv_rows = load_csv(csv_path)
    heads, lines = text_columns(text_path)
    if len(csv_rows) != len(rows) or len(lines) != len(rows):
        fail("row counts: json %d, csv %d, text %d" % (len(rows), len(csv_rows), len(lines)))
        return
    for r, c, line in zip(rows, csv_rows, lines):
        for name in FIELDS:
            want = as_text(r[name])
            if name in ("scanned_at", "last_seen") and not (name == "last_seen" and r["gone"]):
                # each format is a pass of its own
                _, start, _ = heads[FIELDS.index(name)]
                want = line[start:start + 25]
                same = bool(SCANNED_AT.match(c[name])) and bool(SCANNED_AT.match(want))
            elif name == "rtt_ms" and r["gone"]:
                same = c[name] == ""
                want = ""
            elif name == "rtt_ms":  # measured anew by every pass
                same = float(c[name]) > 0
                want = text_rtt(heads, line)
            else:
                same = c[name] == want
            if not same:
                fail("row %s %s: csv %r, json %r" % (r["row"], name, c[name], want))
            text = {"true": "yes", "false": "no"}.get(want, want) if name in FLAGS else want
            check_text_value(heads, line, name, text)


def check_new(json_path, octets):
    rows = load_json(json_path)
    new = sorted(int(r["address"].rsplit(".", 1)[1]) for r in rows if r["new"])
    if new != sorted(int(o) for o in octets):
        fail("new devices: %s, expected %s" % (new, octets))


# The texts report_test.sh gives devices .5 and .12 (see there), as the
# description parse cuts them into firmware, build and hardware.
HOSTILE = {
    PREFIX + "5": (b"1,q\x1bc\xff", b"3,\x07", b"X,\xfe"),
    PREFIX + "12": (b'1"q\x1b7\x07\xc3(', b'3"\x01', b'H"w\xfe'),
}


def check_hostile(json_path, csv_path, text_path):
    rows = {r["address"]: r for r in load_json(json_path)}
    csv_rows = {r["address"]: r for r in load_csv(csv_path)}
    with open(text_path, "rb") as f:
        text = f.read()
    for address, fields in HOSTILE.items():
        for name, raw in zip(("firmware", "build", "hardware"), fields):
            want_json = raw.decode("utf-8", errors="replace")
            if rows.get(address, {}).get(name) != want_json:
                fail("json %s %s: %r, want %r" % (address, name, rows.get(address, {}).get(name), want_json))
            got = csv_rows.get(address, {}).get(name, "").encode("latin-1")
            if got != control_glyphs(raw):
                fail("csv %s %s: %r, want %r" % (address, name, got, control_glyphs(raw)))
    if any(b < 32 and b != 10 or b == 127 for b in text):
        fail("a control byte in the text report")
    if "1,q\u2190c".encode() not in text:
        fail("the text report shows ESC as the table does (\u2190)")
    heads, lines = text_columns(text_path)
    for line in lines:
        check_text_value(heads, line, "prefix", PREFIX + "0/24")
        _, start, _ = heads[FIELDS.index("snmp")]
        if line[start:start + 3] not in ("yes", "no ", "-  "):
            fail("text columns out of line: %r" % line)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "table":
        check_table(*args)
    elif command == "same":
        check_same(*args)
    elif command == "new":
        check_new(args[0], args[1:])
    elif command == "hostile":
        check_hostile(*args)
    else:
        sys.exit("unknown check " + command)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
