#!/usr/bin/env bash
# F1 in a real terminal: the table on the simulated network, F1 shows
# readme.txt on vantrel's own screen (no viewer program starts), Page Down,
# Down, Page Up and Up move through it, Esc and F1 bring back the table as it
# was. Every screen is read while vantrel waits for the next key.
#   help_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux

vantrel=$(realpath "${1:?path to vantrel}")
e2e_simnet_up vhelp$$ --logging-viewers
cp "$root/readme.txt" "$SIMNET_WORKDIR/readme.txt"
mapfile -t help < <(tr -d '\r' <"$root/readme.txt")
lines=${#help[@]}
((lines > 90)) || { echo "FAIL: readme.txt is too short for this test ($lines lines)"; exit 1; }
e2e_open_table 1 "${SIMNET_PREFIX}1"
table=$(vt_screen)
: >"$SIMNET_STARUTIL_LOG"  # the viewer stand-ins log their calls here

# help_at TOP: waits until row 2 shows line TOP of readme.txt with rows 3..44
# after it, and row 1 says which lines are shown.
help_at() {
  local top=$1 last=$(($1 + 42)) n row want
  ((last > lines)) && last=$lines
  wait_for "Lines $top-$last of $lines" 10 || return 1
  for ((n = top; n <= last; n++)); do
    row=$(vt_row $((n - top + 2)))
    want=${help[n - 1]}
    [[ ${row%"${row##*[! ]}"} == "${want%"${want##*[! ]}"}" ]] || {
      fail "help line $n on row $((n - top + 2)): '$row', want '$want'"
      return 1
    }
  done
}

vt_keys F1
wait_for "Vantrel help: readme.txt" 10 || exit 1
help_at 1
vt_row 45 | grep -qF "Esc or F1= Back to the table" || fail "the help's footer: $(vt_row 45)"
vt_keys NPage
help_at 44
vt_keys Down
help_at 45
vt_keys PPage
help_at 2
vt_keys Up
help_at 1
vt_keys End
help_at $((lines - 42))
vt_keys Escape
wait_for "Esc=Quit" 10
expect_eq "Esc: the table as it was" "$table" "$(vt_screen)"

vt_keys F1
help_at 1
vt_keys F1
wait_for "Esc=Quit" 10
expect_eq "F1 again: the table as it was" "$table" "$(vt_screen)"
grep -q notepad "$SIMNET_STARUTIL_LOG" && fail "a viewer program was started: $(cat "$SIMNET_STARUTIL_LOG")"

e2e_finish PASS
