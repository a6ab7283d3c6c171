#!/usr/bin/env python3
"""Renders a terminal capture (tmux capture-pane -p -e: text with SGR colour
sequences) to a PNG through ImageMagick, one fixed-size cell per character,
in the 16 colours of the PC text palette.

    render_screen.py CAPTURE.txt OUT.png [COLUMNS ROWS]
"""
import os
import re
import subprocess
import sys
import tempfile

# ANSI colour numbers 0..15 as the VGA text palette draws them.
PALETTE = [
    "#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA", "#00AAAA", "#AAAAAA",
    "#555555", "#FF5555", "#55FF55", "#FFFF55", "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF",
]
DEFAULT_FG = 7
DEFAULT_BG = 0
CELL_W, CELL_H, POINT_SIZE = 9, 17, 14.5
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
CONVERT = "/usr/bin/convert"
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def apply_sgr(params, fg, bg, bold):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg, bold = DEFAULT_FG, DEFAULT_BG, False
        elif c == 1:
            bold = True
        elif c == 22:
            bold = False
        elif 30 <= c <= 37:
            fg = c - 30
        elif c == 39:
            fg = DEFAULT_FG
        elif 40 <= c <= 47:
            bg = c - 40
        elif c == 49:
            bg = DEFAULT_BG
        elif 90 <= c <= 97:
            fg = c - 90 + 8
        elif 100 <= c <= 107:
            bg = c - 100 + 8
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            if codes[i + 2] < 16:
                if c == 38:
                    fg = codes[i + 2]
                else:
                    bg = codes[i + 2]
            i += 2
        i += 1
    return fg, bg, bold


def parse(text, columns, rows):
    cells = [[(" ", DEFAULT_FG, DEFAULT_BG) for _ in range(columns)] for _ in range(rows)]
    fg, bg, bold = DEFAULT_FG, DEFAULT_BG, False
    for r, line in enumerate(text.split("\n")[:rows]):
        col, pos = 0, 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                fg, bg, bold = apply_sgr(m.group(1), fg, bg, bold)
                pos = m.end()
                continue
            ch = line[pos]
            pos += 1
            if ch == "\x1b" or col >= columns:
                continue
            shown = fg + 8 if bold and fg < 8 else fg
            cells[r][col] = (ch, shown, bg)
            col += 1
    return cells


def mvg_text(ch):
    return "'" + ch.replace("\\", "\\\\").replace("'", "\\'") + "'"


def render(cells, out):
    rows, columns = len(cells), len(cells[0])
    width, height = columns * CELL_W, rows * CELL_H
    lines = [f"viewbox 0 0 {width} {height}", f"fill '{PALETTE[DEFAULT_BG]}' rectangle 0,0 {width},{height}",
             f"font '{FONT}'", f"font-size {POINT_SIZE}", "text-antialias 1"]
    for r, row in enumerate(cells):
        for c, (_, _, bg) in enumerate(row):
            if bg != DEFAULT_BG:
                x, y = c * CELL_W, r * CELL_H
                lines.append(f"fill '{PALETTE[bg]}' rectangle {x},{y} {x + CELL_W - 1},{y + CELL_H - 1}")
    for r, row in enumerate(cells):
        for c, (ch, fg, _) in enumerate(row):
            if ch != " ":
                lines.append(f"fill '{PALETTE[fg]}' text {c * CELL_W},{r * CELL_H + 13} {mvg_text(ch)}")
    with tempfile.NamedTemporaryFile("w", suffix=".mvg", delete=False, encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
        mvg = f.name
    try:
        subprocess.run([CONVERT, "mvg:" + mvg, "-alpha", "off", "-depth", "8", "-strip", "png:" + out], check=True)
    finally:
        os.unlink(mvg)


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    columns, rows = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (115, 45)
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        text = f.read()
    render(parse(text, columns, rows), sys.argv[2])


if __name__ == "__main__":
    main()
