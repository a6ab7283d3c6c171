#!/usr/bin/env bash
# The terminals an operator works in: vantrel straight in tmux, and inside
# GNU screen in its default configuration (no user screenrc: screen holds a
# lone ESC until the next key while mouse reporting is on, erases in its own
# default background and has no REP), screen running in a tmux pane whose
# screen is read. In each:
#   - every cell of the table and of the batch menu has a background colour
#     of its own (black where it is black), none the terminal's default
#     (white in a light theme);
#   - the notice after Show CBQ is still on the screen 2 s after a mouse move
#     sent while the (held) download ran, and a move after it does not end
#     the wait either; a key does;
#   - Esc, Enter, 0, Enter typed at once leave the table (Esc), take the
#     empty address (Enter) and quit at the mode menu (0): status 0.
# In tmux also: a window resized during the 3 s pause after a CBQ upload
# shows the size notice at once, not when the pause ends.
#   terminals_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux
command -v python3 >/dev/null || skip_test "python3 is not installed"

vantrel=$(realpath "${1:?path to vantrel}")
e2e_simnet_up vterm$$
mapfile -t octets < <(fleet_rows "$SIMNET_FLEET" | cut -f1 | sort -n)
count=${#octets[@]}
first=$SIMNET_PREFIX${octets[0]}
last=$SIMNET_PREFIX${octets[count - 1]}
status_file=$SIMNET_WORKDIR/.status

# Cells of rows 1..45, columns 1..115 whose background is the terminal's
# default: their count and the first few as "row:column", from the pane
# with colours (tmux leaves out a row's trailing cells that were erased and
# never written: they count as default).
default_cells() {
  vt_tmux capture-pane -p -e -N -t vt | python3 -c '
import re, sys
rows = sys.stdin.read().split("\n")[:45]
bad = []
bg = None  # the colours run on from row to row
for r, line in enumerate(rows, 1):
    col = 0
    for m in re.finditer(r"\x1b\[([0-9;]*)m|(.)", line):
        if m.group(2) is None:
            p = [int(x) if x else 0 for x in m.group(1).split(";")]
            i = 0
            while i < len(p):
                v = p[i]
                if v == 0: bg = None
                elif 40 <= v <= 47 or 100 <= v <= 107: bg = v
                elif v == 49: bg = None
                elif v in (38, 48):
                    n = 3 if p[i + 1:i + 2] == [5] else 5
                    if v == 48: bg = tuple(p[i:i + n])
                    i += n - 1
                i += 1
            continue
        col += 1
        if col <= 115 and bg is None: bad.append("%d:%d" % (r, col))
    for c in range(col + 1, 116): bad.append("%d:%d" % (r, c))
print(len(bad), " ".join(bad[:6]))
'
}

expect_all_coloured() { # what
  local result
  result=$(default_cells)
  expect_eq "$1: no cell in the terminal's default background" "0" "${result%% *}"
  [[ ${result%% *} == 0 ]] || echo "  first such cells: ${result#* }"
}

# The held download: the last device's CBQ script comes only once the file
# $release exists (bounded).
release=$SIMNET_WORKDIR/.release-cbq
mv "$SIMNET_WORKDIR/starutil" "$SIMNET_WORKDIR/starutil.held"
cat >"$SIMNET_WORKDIR/starutil" <<HOLD
#!/bin/sh
case " \$* " in
  *" -dscr "*"/$last.cbq.txt "*)
    n=0
    while [ ! -e '$release' ] && [ \$n -lt 600 ]; do sleep 0.05; n=\$((n + 1)); done ;;
esac
exec '$SIMNET_WORKDIR/starutil.held' "\$@"
HOLD
chmod 755 "$SIMNET_WORKDIR/starutil"

# One run: $1 names it, the rest is the command the pane runs.
run_in() { # what command...
  local what=$1 n
  shift
  rm -f "$status_file" "$release"
  VT_PREFIX=("$simnet" exec "$E2E_NS")
  vt_start "$SIMNET_WORKDIR" "$@" || exit 1
  wait_for "Select 1=Firmware Mode" 20 || exit 1
  vt_keys 1 Enter
  wait_for "Esc=Quit" 300 || exit 1
  sleep 0.5
  expect_all_coloured "$what: the table"

  vt_keys F7
  sleep 0.5
  vt_keys F9
  wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
  expect_all_coloured "$what: the batch menu"

  # Show CBQ; the mouse moved while the last download is held.
  vt_keys 3
  for ((n = 0; n < 300; n++)); do
    (($(vt_screen | grep -cx ' \.') == count)) && break
    sleep 0.1
  done
  vt_move 20 30
  vt_move 21 31
  sleep 0.3
  touch "$release"
  wait_for " Completed..." 30  # counted; the table comes back either way
  sleep 2
  vt_screen | grep -qF " Completed..." || fail "$what: the notice gone 2 s after a mouse move sent during the download"
  vt_move 22 40
  sleep 1
  vt_screen | grep -qF " Completed..." || fail "$what: a mouse move after the notice ended its wait"
  expect_all_coloured "$what: the Show CBQ screen"
  vt_keys x
  wait_for "Esc=Quit" 30 || exit 1
  rm -f "$release"

  if [[ $what == tmux ]]; then
    # Upload CBQ script: the 3 s pause after the last device repaints a
    # resized window at once.
    vt_keys F9
    wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
    vt_keys 5
    wait_for "Enter Script Number to Upload" 10 || exit 1
    vt_keys 1 Enter
    wait_for "ARE YOU SURE (Y/N)" 10 || exit 1
    vt_keys Y Enter
    wait_for "Uploading CBQ Script to $last" 20 || exit 1
    vt_tmux resize-window -t vt -x 100 -y 45
    local shown=no
    for ((n = 0; n < 15; n++)); do
      vt_screen | grep -qF "this one is 100 x 45" && { shown=yes; break; }
      sleep 0.1
    done
    expect_eq "$what: the size notice within 1.5 s of a resize during the 3 s pause" yes "$shown"
    vt_tmux resize-window -t vt -x 115 -y 45
    wait_for "Esc=Quit" 30 || exit 1
  fi

  # Esc, Enter, 0, Enter at once: the table left, the empty address taken,
  # the mode menu's 0 quits.
  vt_keys Escape Enter 0 Enter
  for ((n = 0; n < 100; n++)); do
    [[ -s $status_file ]] && break
    sleep 0.1
  done
  expect_eq "$what: Esc, Enter, 0 end vantrel from the table" 0 "$(cat "$status_file" 2>/dev/null)"
}

# The pane's program runs vantrel and records its status.
runner=$SIMNET_WORKDIR/.run-vantrel
cat >"$runner" <<RUN
#!/bin/sh
'$vantrel' '$first'
echo \$? >'$status_file'
exec sleep 3600
RUN
chmod 755 "$runner"

run_in tmux "$runner"

if command -v screen >/dev/null; then
  # GNU screen as installed: the system's screenrc, no user one. Its
  # session would outlive the tmux server (autodetach): it is ended by name.
  session=vterm$$
  trap 'screen -S "$session" -X quit >/dev/null 2>&1; e2e_cleanup' EXIT
  run_in "GNU screen" env SCREENRC=/dev/null screen -q -S "$session" "$runner"
else
  echo "GNU screen is not installed: its half not run"
  ((failures)) || skip_test "GNU screen is not installed"
fi

e2e_finish PASS
