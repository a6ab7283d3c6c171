#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# vantrel --report, which has no terminal to put back, still ends the
# outside tool it waits for on every ending signal: the break key (SIGINT),
# SIGTERM, SIGHUP and SIGQUIT sent while a stand-in snmpwalk hangs with the
# hang-up and SIGTERM ignored (so the loss of its terminal alone would not
# end it) leave neither the tool's shell nor what it started.
#   report_signals_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
ulimit -c 0  # SIGQUIT leaves no core file

vantrel=$(realpath "${1:?path to vantrel}")
scratch=$(mktemp -d /tmp/vantrel-reportsig.XXXXXX)
e2e_remove_on_exit "$scratch"
# One device that answers ping only: the pass runs snmpwalk on it.
printf '5 | - | - | - | - | - | - | -\n' >"$scratch/fleet.txt"
e2e_simnet_up "vrsig$$" --fleet "$scratch/fleet.txt"
work=$SIMNET_WORKDIR

mkdir "$scratch/bin"
export PATH="$scratch/bin:$PATH"
cat >"$scratch/bin/snmpwalk" <<'TOOL'
#!/bin/sh
trap '' HUP TERM
echo $$ >tool.pid.tmp && mv tool.pid.tmp tool.pid
sleep 300 &
echo $! >sleep.pid.tmp && mv sleep.pid.tmp sleep.pid
wait
TOOL
chmod 755 "$scratch/bin/snmpwalk"

# signal, exit status
for c in "INT 130" "TERM 143" "HUP 129" "QUIT 131"; do
  read -r sig status <<<"$c"
  rm -f "$work"/{tool.pid,sleep.pid}
  (cd "$work" && exec "$simnet" exec "$E2E_NS" "$vantrel" --report "${SIMNET_PREFIX}1" --snmp snmpwalk \
    </dev/null >"$scratch/out" 2>"$scratch/err") &
  vantrel_pid=$!  # the namespace's exec and env exec in place: this is vantrel
  if ! wait_file tool.pid || ! wait_file sleep.pid; then
    kill -KILL "$vantrel_pid" 2>/dev/null
    wait "$vantrel_pid" 2>/dev/null
    continue
  fi
  tool_pid=$(cat "$work/tool.pid")
  sleep_pid=$(cat "$work/sleep.pid")
  kill "-$sig" "$vantrel_pid"
  wait "$vantrel_pid"
  expect_eq "$sig: the report's exit status" "$status" "$?"
  for pid in "$tool_pid" "$sleep_pid"; do
    process_ended "$pid" && continue
    fail "$sig: process $pid of the tool ($(cat "/proc/$pid/comm" 2>/dev/null)) is left running"
    kill -KILL "$pid" 2>/dev/null
  done
done

e2e_finish "PASS: every ending signal ends the report's tools"
