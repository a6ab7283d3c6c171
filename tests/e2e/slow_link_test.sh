#!/usr/bin/env bash
# Over a slow link (every byte between the terminal and vantrel held 300 ms
# each way, as on a distant ssh session: tests/e2e/delay_link.cpp) a mode-1
# pass on the simulated network shows exactly the screens of a direct
# terminal, from the sweep through every progress line to the table:
# vantrel never waits for an answer from the terminal, so no late answer
# lands on the screen or in the input, and the pass takes as long as it does
# directly. The pane ignores the alternate screen, so the screens before the
# table stay in its history and are compared too. The pass times of both are printed as figures (from the
# mode answer typed to the table on the emulator's screen; the slow one
# includes the link's 600 ms there and back).
#   slow_link_test.sh VANTREL BUILD_DIR
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux

vantrel=$(realpath "${1:?path to vantrel}")
delay_link=$(realpath "${2:?build directory}")/tests/delay_link
[[ -x $delay_link ]] || { echo "FAIL: no $delay_link"; exit 1; }
e2e_simnet_up vslow$$

VT_NO_ALTERNATE=1
now() { date +%s.%N; }
# Every screen of the pass as text, without what differs from pass to pass:
# the sweep's times and the table's PING column (60..65).
pass_text() {
  vt_tmux capture-pane -p -S - -t vt |
    sed -E 's/ = +[0-9.]+ ms$/ = ms/; s/Alive hosts, in [0-9.]+ seconds/Alive hosts, in seconds/' |
    cut -c1-59,66-
}
# Mode 1 at the menu, then the table: its text in $table, the seconds in $took.
pass() {
  wait_for "Select 1=Firmware Mode" 30 || exit 1
  local start
  start=$(now)
  vt_keys 1 Enter
  wait_for "Esc=Quit" 300 || exit 1
  took=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
  sleep 1  # anything late would have arrived by now
  table=$(pass_text)
}

e2e_start "${SIMNET_PREFIX}1" || exit 1
pass
direct=$table direct_took=$took
vt_keys Escape
wait_for "Enter the IP of the AP to query," 10

VT_PREFIX=("$delay_link" 300 "$simnet" exec "$E2E_NS")
vt_start "$SIMNET_WORKDIR" "$vantrel" "${SIMNET_PREFIX}1" || exit 1
pass
expect_eq "the screens over the slow link" "$direct" "$table"
echo "pass time: direct ${direct_took} s, over the 300 ms link ${took} s"

# Keys still work over the link: Esc asks for a new address.
vt_keys Escape
wait_for "Enter the IP of the AP to query," 10

e2e_finish PASS
