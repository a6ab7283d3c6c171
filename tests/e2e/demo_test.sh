#!/usr/bin/env bash
# The demo as a newcomer meets it, run under tmux: demo.sh brings up the
# simulated network, the table shows every device of the fleet with the
# values the fleet file promises (Extended mode), F10 and a double click open
# the help and a terminal session in tmux windows of their own (the table
# stays as it is), Esc, Enter and 0 end the tool, and afterwards the
# namespace, the working directory and every process the demo started are
# gone. A second run works the same way.
#   demo_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root "the demo's simulated network"
e2e_need_tmux fail

vantrel=$(realpath "${1:?path to vantrel}")
fleet=$root/tests/simnet/fleet.txt
# The demo's block: simnet.sh's default, or the one SIMNET_PREFIX chooses.
prefix=${SIMNET_PREFIX:-203.0.113.}

name=vdemotest$$
tmp=$(mktemp -d /tmp/demo-test-XXXXXX)
e2e_remove_on_exit "$tmp"
e2e_down_on_exit "$name"

cols() { cut -c"$1"-"$2" <<<"$3" | sed 's/^ *//; s/ *$//'; }


start_demo() {
  vt_start "$root" env VANTREL_DEMO_NAME="$name" TMPDIR="$tmp" SIMNET_PREFIX="$prefix" bash tests/simnet/demo.sh "$vantrel"
}

# Checks that the demo ended well and that nothing of it is left: namespace,
# state, working directory, processes; the terminal is as it was.
check_gone() { # label
  local demo_pid
  demo_pid=$(vt_pid)
  vt_wait_exit 60 || { fail "$1: the demo did not end"; return 1; }
  expect_eq "$1: demo.sh ends with status 0" 0 "$(vt_status)"
  vt_terminal_same || fail "$1: the terminal is not as it was"
  [[ -e /proc/$demo_pid ]] && fail "$1: demo.sh ($demo_pid) still runs"
  ip netns list | awk '{print $1}' | grep -qx "$name" && fail "$1: namespace $name is still there"
  [[ -e /tmp/simnet.$name ]] && fail "$1: /tmp/simnet.$name is still there"
  [[ -z $(ls -A "$tmp") ]] || fail "$1: left in TMPDIR: $(ls -A "$tmp")"
  local p left=
  for p in /proc/[0-9]*; do
    if tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qE "simnet\.$name/|$tmp/vantrel-demo"; then
      left+=" ${p#/proc/}:$(tr '\0' ' ' 2>/dev/null <"$p/cmdline")"
    fi
  done
  [[ -z $left ]] || fail "$1: processes left:$left"
}

# --- First run: Extended mode, the whole table --------------------------------
start_demo || exit 1
vt_wait_for "Select 1=Firmware Mode" 60 || exit 1
vt_keys 3 Enter
vt_wait_for "Esc=Quit" 300 || exit 1

mapfile -t fleet_lines < <(fleet_rows "$fleet" | sort -n -k1,1)
count=${#fleet_lines[@]}
((count >= 12)) || fail "the fleet has only $count devices"
expect_eq "header" "Page 1 of 1  CPE 1 to $count" "$(cols 91 115 "$(vt_row 1)")"
for ((i = 0; i < count; i++)); do
  IFS=$'\t' read -r octet _flags _d _m _e _s _c shows <<<"${fleet_lines[i]}"
  IFS=';' read -r firmware build hardware mac qsn drt <<<"$shows"
  for v in firmware build hardware mac qsn drt; do
    declare "$v=$(fleet_trim "${!v}")"
  done
  dash() { [[ $1 == - ]] && echo "" || echo "$1"; }
  read -r q sig nse <<<"$qsn"
  read -r db rx tx <<<"$drt"
  line=$(vt_row $((i + 4)))
  address=$prefix$octet
  printf -v want '%3d  %s' $((i + 1)) "$address"
  expect_eq "$address: number and address" "$want" "${line:0:${#want}}"
  expect_eq "$address: firmware" "$(dash "${firmware:0:9}")" "$(cols 83 91 "$line")"
  expect_eq "$address: build" "$(dash "$build")" "$(cols 93 99 "$line")"
  expect_eq "$address: hardware" "$(dash "$hardware")" "$(cols 100 115 "$line")"
  # An address of 13 characters or more, with its blank, covers the first
  # columns of the MAC field (drawn before it).
  covered=$((${#address} > 12 ? ${#address} - 12 : 0))
  if [[ $mac =~ ^[0-9A-F]{12}$ ]]; then
    expect_eq "$address: MAC" "${mac:covered}" "$(cols $((19 + covered)) 30 "$line")"
  elif [[ $mac != - ]]; then
    expect_eq "$address: MAC" "${mac:covered:6-covered}" "$(cols $((19 + covered)) 24 "$line")"
  else
    expect_eq "$address: no MAC" "" "$(cols $((19 + covered)) 30 "$line")"
  fi
  expect_eq "$address: Q%" "$(dash "${q:0:3}")" "$(cols 47 49 "$line")"
  expect_eq "$address: SIG" "$(dash "$sig")" "$(cols 51 53 "$line")"
  expect_eq "$address: NSE" "$(dash "$nse")" "$(cols 55 58 "$line")"
  expect_eq "$address: dB RX TX" "$(dash "$db") $(dash "$rx") $(dash "$tx")" \
    "$(cols 66 67 "$line") $(cols 69 70 "$line") $(cols 72 73 "$line")"
  [[ $(cols 60 63 "$line") =~ ^[0-9.]+$ ]] || fail "$address: no round-trip time: $(cols 60 63 "$line")"
done
expect_eq "no row after the fleet" "" "$(vt_row $((count + 4)) | sed 's/ *$//')"

# --- F10: the help in a tmux window of its own; the table stays ----------------
before=$(vt_screen)
vt_keys F10
vt_wait_window_text readme.txt "OPERATOR'S HELP" || fail "F10 opened no window showing readme.txt"
vt_back_to_table
expect_eq "the table stays after F10" "$before" "$(vt_screen)"
index=$(vt_window_of readme.txt)
[[ -n $index ]] && vt_tmux kill-window -t "vt:$index"

# --- A double click: a terminal session into the simulated network -----------
# Row 5 is device 2; the session's ssh runs inside the namespace, where no
# radio listens on port 22: the connection is refused at once.
vt_type $'\e[<0;10;5M\e[<0;10;5m\e[<0;10;5M\e[<0;10;5m'
if vt_wait_window_text "admin@${prefix}2" "session closed"; then
  index=$(vt_window_of "admin@${prefix}2")
  vt_tmux capture-pane -p -t "vt:$index" | grep -q "Connection refused" \
    || fail "the terminal session did not reach the simulated network: $(vt_tmux capture-pane -p -t "vt:$index" | sed '/^$/d')"
  vt_tmux kill-window -t "vt:$index"
else
  fail "a double click opened no terminal session window"
fi
vt_back_to_table
[[ $(vt_row 1) == *Esc=Quit* ]] || fail "the table is gone after the double click"
grep -rlF simpass "$tmp" 2>/dev/null | grep -v '/site/vantrel.ini$' | grep -q . \
  && fail "the device password is in a file: $(grep -rlF simpass "$tmp")"

# --- Esc, Enter, 0: the tool ends and the demo cleans up ------------------------
vt_keys Escape
vt_wait_for "Enter the IP" 20 || fail "Esc: no address prompt"
vt_keys Enter
vt_wait_for "(0 = Quit)" 20 || fail "Enter: no mode menu"
vt_keys 0 Enter
check_gone "first run"

# --- Second run: it comes up again; 0 at once ends it ---------------------------
if start_demo && vt_wait_for "Select 1=Firmware Mode" 60; then
  vt_keys 0 Enter
  check_gone "second run"
else
  fail "the second run did not come up"
fi

e2e_finish PASS
