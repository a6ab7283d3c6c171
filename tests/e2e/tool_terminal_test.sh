#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Outside tools on a terminal of vantrel's own: the real vantrel in a real
# terminal (tmux, 115x45) on a one-device network, with a stand-in snmpwalk
# first on its PATH.
#   - While the tool waits, the operator's keys and Ctrl-Z are neither shown
#     nor obeyed at once (nothing stops); they take effect in the table after.
#   - The escape sequences the tool prints are glyphs on the screen: the
#     window title, the screen and the terminal's modes stay as they were.
#   - SIGTERM, SIGHUP, SIGQUIT, Ctrl-C and SIGKILL sent to vantrel while the
#     tool hangs leave neither the tool's shell nor what it started.
#   tool_terminal_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux
ulimit -c 0  # SIGQUIT leaves no core file

e2e_vantrel "${1-}"

scratch=$(mktemp -d /tmp/vantrel-toolterm.XXXXXX)
e2e_remove_on_exit "$scratch"
# One device that answers ping only: the identification pass runs snmpwalk on
# it, which the stand-in below replaces.
printf '5 | - | - | - | - | - | - | -\n' >"$scratch/fleet.txt"
e2e_simnet_up "vtool$$" --fleet "$scratch/fleet.txt"
work=$SIMNET_WORKDIR
address=${SIMNET_PREFIX}5

# The stand-in: logs its arguments and process ids, then in mode "hang" waits
# in the shell for a sleep of its own; in mode "gate" prints escape sequences
# on its terminal and waits (at most 30 s) for the file "gate" before it answers.
mkdir "$scratch/bin"
export PATH="$scratch/bin:$PATH"
cat >"$scratch/bin/snmpwalk" <<'TOOL'
#!/bin/sh
printf '%s\n' "$*" >>snmpwalk.log
echo $$ >tool.pid.tmp && mv tool.pid.tmp tool.pid
if [ "$(cat tool.mode)" = hang ]; then
  sleep 300 &
  echo $! >sleep.pid.tmp && mv sleep.pid.tmp sleep.pid
  wait
  exit 0
fi
printf 'standin \033]0;TITLE\007\033[2J\033[?1049h\033[4h waits' >&2
: >ready
i=0
while [ ! -e gate ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done
echo '"Stand-in answer 1.2.3 build 4 [STAND-IN]"'
TOOL
chmod 755 "$scratch/bin/snmpwalk"

start_pass() { # mode of the stand-in, [jobs: started by a shell with job control]
  rm -f "$work"/{tool.pid,sleep.pid,ready,gate,snmpwalk.log}
  echo "$1" >"$work/tool.mode"
  if [[ ${2-} == jobs ]]; then
    # As from an operator's shell: vantrel is a foreground job of its own,
    # which Ctrl-Z would stop if the terminal's stop key were on.
    # shellcheck disable=SC2016 # expanded by that shell
    VT_PREFIX=(bash -c 'set -m; "$@"; exit $?' jobs "$simnet" exec "$E2E_NS")
    vt_start "$SIMNET_WORKDIR" "$vantrel" "$address" || exit 1
  else
    e2e_start "$address" || exit 1
  fi
  wait_for "Select 1=Firmware Mode" 20 || exit 1
  modes_at_menu=$(vt_modes)
  vt_keys 1 Enter
}

# --- Keys, Ctrl-Z and escape sequences while the tool waits ---------------------
start_pass gate jobs
if wait_file ready exists && wait_for "waits" 10; then
  tool_pid=$(cat "$work/tool.pid")
  vantrel_pid=$(sed 's/.*) //' "/proc/$tool_pid/stat" | cut -d' ' -f2)  # the tool's parent
  glyphs='standin ←]0;TITLE•←[2J←[?1049h←[4h waits'
  vt_screen | grep -qF -- "$glyphs" || fail "the tool's escape sequences are drawn as glyphs"
  vt_screen | grep -qF -- "Scanning" || fail "the screen drawn before the tool is still there"
  expect_eq "terminal modes while the tool runs" "$modes_at_menu" "$(vt_modes)"
  title=$(vt_tmux display-message -p -t vt '#{pane_title}')
  [[ $title == *Vantrel* ]] || fail "the window title is vantrel's (got: $title)"
  screen_before=$(vt_screen)

  vt_keys C-z
  vt_type 'abc'
  vt_keys Enter F7 F9
  sleep 1  # time for an echo or a stop to show
  # Running or sleeping (R, S, D), neither stopped (T) nor ended (Z, gone):
  # a job stopped under a shell that then ends is hung up and ends too.
  for who in "vantrel $vantrel_pid" "the tool $tool_pid"; do
    state=$(process_state "${who##* }")
    [[ $state == [RSD] ]] || fail "${who% *} is neither stopped nor ended by Ctrl-Z (state ${state:-gone})"
  done
  vt_screen | grep -qF "Stopped" && fail "no job was stopped"
  expect_eq "keys typed during the tool are not shown" "$screen_before" "$(vt_screen)"

  : >"$work/gate"
  # The keys queued during the run act in the table: F7 selects the device,
  # F9 opens the batch menu with it.
  wait_for "Batch Menu:" 60 || fail "F7 and F9 typed during the tool act afterwards"
  vt_screen | grep -qF -- "CPE's Address : $address" || fail "the device is selected by F7"
  vt_screen | grep -qF -- "abc" && fail "the letters typed during the tool are not echoed"
  expect_eq "snmpwalk was run once, on the device" "-v 2c -Ov -Oq -c ovalin $address 1.3.6.1.2.1.1.1" \
    "$(cat "$work/snmpwalk.log")"
fi
vt_stop

# --- Every way of ending vantrel ends the tool's group --------------------------
# signal, exit status, whether the terminal is put back
cases=(
  "TERM 143 restored"
  "HUP 129 restored"
  "QUIT 131 restored"
  "INT 130 restored"
  "KILL 137 -"
)
for c in "${cases[@]}"; do
  read -r sig status restored <<<"$c"
  start_pass hang
  wait_file tool.pid && wait_file sleep.pid || { vt_stop; continue; }
  tool_pid=$(cat "$work/tool.pid")
  sleep_pid=$(cat "$work/sleep.pid")
  if [[ $sig == INT ]]; then
    vt_keys C-c
  else
    kill "-$sig" "$(vt_pid)"
  fi
  if vt_wait_exit 20; then
    expect_eq "$sig: vantrel's exit status" "$status" "$(vt_status)"
    if [[ $restored == restored ]] && ! vt_terminal_same; then
      fail "$sig: the terminal is put back"
    fi
  else
    fail "$sig: vantrel ends"
  fi
  for pid in "$tool_pid" "$sleep_pid"; do
    process_ended "$pid" && continue
    fail "$sig: process $pid of the tool ($(cat "/proc/$pid/comm" 2>/dev/null)) is left running"
    kill -KILL "$pid" 2>/dev/null
  done
  vt_stop
done

e2e_finish "PASS: tools run on vantrel's own terminal"
