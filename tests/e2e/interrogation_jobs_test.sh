#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The real vantrel in a real terminal (tmux, 115x45) on the simulated network,
# mode 3, once with --jobs 1 and once with --jobs 8: cell for cell, colours
# included (capture-pane -e), the progress screen while the last device's last
# query runs (from the pass's header on) and the table after the pass are the
# same; so are the snmpwalk and starutil command lines and the files left in
# the working directory. The round-trip times, which no two sweeps share, are
# masked. A window resized while the tool is held is painted at once. Then:
# with --jobs 8 eight tools run at once, no more, and Ctrl-C ends
# vantrel and all of them.
#   interrogation_jobs_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux

e2e_vantrel "${1-}"
real_snmpwalk=$(command -v snmpwalk) || { echo "FAIL: snmpwalk missing (Debian package snmp)"; exit 1; }

ns=vjobs$$
scratch=$(mktemp -d /tmp/vantrel-jobs.XXXXXX)
e2e_remove_on_exit "$scratch"
e2e_simnet_up "$ns"

# The last device of the fleet and its progress line up to its extended query
# (which adds nothing to the line).
IFS=$'\t' read -r last _ descr mgmt _ < <(fleet_rows "$SIMNET_FLEET" | sort -n | tail -n 1)
read -r _ cards q sig nse <<<"$mgmt"
right4() { printf '%4s' "$1"; }
last_line="$SIMNET_PREFIX$last | Ver = ${descr:0:20}...     $cards  $(right4 "$q") $(right4 "$sig") $(right4 "$nse")"

# The screen with colours, the round-trip times masked: " = 0.0534 ms" of the
# sweep's list, its seconds, and the PING column of the table (four places in
# light magenta before the two blanks that lead to the dB column).
masked_screen() {
  vt_screen_colors | sed -E \
    -e 's/ = [0-9.e+-]+ ms/ = RTT ms/' \
    -e 's/Alive hosts, in [ 0-9.]* seconds/Alive hosts, in SECONDS seconds/' \
    -e 's/(\x1b\[95m)[ 0-9.]{4}(  \x1b\[96m)/\1PING\2/'
}

# One pass with --jobs $1; what it showed and left goes to $scratch/$1.
pass_with_jobs() {
  local jobs=$1 out=$scratch/$1 work=$scratch/work$1 n
  mkdir -p "$out/bin"
  cp -a "$SIMNET_WORKDIR" "$work"
  # snmpwalk first on vantrel's PATH: logs its arguments, holds the last
  # device's extended query until the test has read the screen, then runs
  # the real one.
  cat >"$out/bin/snmpwalk" <<EOF
#!/bin/bash
printf '%s\n' "\$*" >>'$out/snmpwalk.log'
if [[ "\$*" == *" $SIMNET_PREFIX$last 1.3.6.1.3.16313.1.25.2.2" ]]; then
  : >'$out/held'
  for ((i = 0; i < 600; i++)); do [[ -e '$out/go' ]] && break; sleep 0.1; done
fi
exec '$real_snmpwalk' "\$@"
EOF
  chmod 755 "$out/bin/snmpwalk"
  : >"$SIMNET_STARUTIL_LOG"

  VT_PREFIX=("$simnet" exec "$ns" env PATH="$out/bin:$PATH")
  if ! vt_start "$work" "$vantrel" --jobs "$jobs" "${SIMNET_PREFIX}1" ||
    ! wait_for 'Select 1=Firmware Mode' 20; then
    fail "--jobs $jobs: no mode menu"
    return 1
  fi
  vt_keys 3 Enter
  for ((n = 0; n < 600; n++)); do
    [[ -e $out/held ]] && break
    sleep 0.1
  done
  [[ -e $out/held ]] || fail "--jobs $jobs: the last device's extended query never ran"
  wait_for "$last_line" 30
  # From the pass's header on: the sweep above it draws its dots in random
  # colours.
  masked_screen | sed -n '/Checking CPEs/,$p' >"$out/progress"
  # A window made too small while the tool runs shows the notice at once;
  # made large again, the same screen.
  e2e_resize_round_trip "--jobs $jobs: resized while a tool runs"
  : >"$out/go"
  wait_for 'Esc=Quit' 60
  masked_screen >"$out/table"
  vt_stop
  sort "$out/snmpwalk.log" >"$out/snmpwalk.sorted"
  sort "$SIMNET_STARUTIL_LOG" >"$out/starutil.sorted"
}

pass_with_jobs 1 || e2e_finish "" "failure(s)"
pass_with_jobs 8 || e2e_finish "" "failure(s)"

same() { # what file
  if ! cmp -s "$scratch/1/$2" "$scratch/8/$2"; then
    fail "$1 differ between --jobs 1 and --jobs 8"
    diff "$scratch/1/$2" "$scratch/8/$2" | cat -v | head -20
  fi
}
grep -qF "IP ADDRESS" "$scratch/1/table" || fail "--jobs 1 drew no table"
(($(wc -l <"$scratch/1/progress") > 16)) || fail "the progress screen holds not every device"
grep -qF "Timeout: No Response from ${SIMNET_PREFIX}5" "$scratch/1/progress" ||
  fail "the progress screen shows no tool message"
same "the progress screens" progress
same "the tables" table
same "the snmpwalk command lines" snmpwalk.sorted
same "the starutil command lines" starutil.sorted
if ! diff -r "$scratch/work1" "$scratch/work8" >"$scratch/files.diff"; then
  fail "the working directories differ"
  head -20 "$scratch/files.diff"
fi

# --- Ctrl-C while eight tools run ---------------------------------------------------
# Every identification query is held (the stand-in becomes a long sleep and
# notes its PID): eight run at once and no ninth starts; Ctrl-C ends vantrel
# and every one of the eight.
held=$scratch/held
mkdir -p "$held" "$scratch/bin-held"
cat >"$scratch/bin-held/snmpwalk" <<EOF
#!/bin/bash
echo \$\$ >'$held/'\$\$
exec sleep 120
EOF
chmod 755 "$scratch/bin-held/snmpwalk"
cp -a "$SIMNET_WORKDIR" "$scratch/work-held"
VT_PREFIX=("$simnet" exec "$ns" env PATH="$scratch/bin-held:$PATH")
if vt_start "$scratch/work-held" "$vantrel" --jobs 8 "${SIMNET_PREFIX}1" &&
  wait_for 'Select 1=Firmware Mode' 20; then
  vt_keys 1 Enter
  for ((n = 0; n < 300; n++)); do
    (($(find "$held" -type f | wc -l) >= 8)) && break
    sleep 0.1
  done
  sleep 1  # a ninth tool would start now if the bound did not hold
  expect_eq "tools running at once with --jobs 8" 8 "$(find "$held" -type f | wc -l)"
  vt_keys C-c
  vt_wait_exit 10 || fail "Ctrl-C did not end vantrel"
  left=
  for ((n = 0; n < 50; n++)); do
    left=
    for f in "$held"/*; do
      pid=$(basename "$f")
      [[ -e /proc/$pid && $(cat "/proc/$pid/comm" 2>/dev/null) == sleep ]] && left+=" $pid"
    done
    [[ -z $left ]] && break
    sleep 0.1
  done
  expect_eq "tools left running after Ctrl-C" "" "$left"
  for pid in $left; do kill -KILL "$pid" 2>/dev/null; done
fi
vt_stop

e2e_finish "PASS: --jobs 8 shows, asks and leaves what --jobs 1 does; Ctrl-C ends every tool"
