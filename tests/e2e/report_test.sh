#!/usr/bin/env bash
# vantrel --report on the simulated network, with no terminal at all (stdin
# from /dev/null, stdout and stderr to files), in modes 1, 2 and 3 and the
# formats json, csv and text:
#   - the JSON rows, drawn the way the table draws a row, equal the rows the
#     console's table shows for the same network and mode in a real terminal;
#   - the CSV (read back by Python's CSV reader) and the text columns hold
#     the same values as the JSON;
#   - with stderr on a terminal (tmux) a progress line shows while the pass
#     runs and is gone at the end; without one stderr stays empty (no
#     progress, nothing the outside tools print);
#   - a device added to the network is the only new one in the next report;
#   - device texts with quotes, commas, control bytes and invalid UTF-8
#     arrive as data: JSON-escaped, CSV-quoted, shown as glyphs in text;
#   - exit status 2 on a bad command line, 1 when no ping can be sent.
#   report_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux
command -v python3 >/dev/null || { echo "SKIP: needs python3 (its json and csv readers)"; exit 77; }

vantrel=$(realpath "${1:?path to vantrel}")
check=$root/tests/e2e/lib/report_check.py
scratch=$(mktemp -d /tmp/vantrel-report.XXXXXX)
e2e_remove_on_exit "$scratch"
e2e_simnet_up vreport$$

# report MODE FORMAT OUT: the report with no terminal; its status.
report() {
  (cd "$SIMNET_WORKDIR" && "$simnet" exec "$E2E_NS" "$vantrel" --report "${SIMNET_PREFIX}1" --mode "$1" \
    --format "$2" </dev/null >"$3" 2>"$3.err")
  echo $?
}

# The console's table for MODE, then quit through the address prompt and
# the mode menu (the working folder is free again for the report).
console_table() { # mode out
  e2e_open_table "$1" "${SIMNET_PREFIX}1"
  vt_screen >"$2"
  vt_keys Escape
  wait_for "or just RETURN by itself to quit" 20 || exit 1
  vt_keys Enter
  wait_for "Select 1=Firmware Mode" 20 || exit 1
  vt_keys 0 Enter
  vt_wait_exit 20 || fail "the console did not end"
}

for mode in 1 2 3; do
  echo "== mode $mode"
  console_table "$mode" "$scratch/table$mode"
  if ((mode == 1)); then
    # stderr on a terminal: the progress line is seen while the pass runs.
    VT_PREFIX=("$simnet" exec "$E2E_NS")
    vt_start "$SIMNET_WORKDIR" bash -c 'exec "$0" --report "$1" --format json >"$2"' \
      "$vantrel" "${SIMNET_PREFIX}1" "$scratch/json$mode"
    wait_for "pinging" 20
    wait_for "asking" 30
    vt_wait_exit 120 || fail "the report in tmux did not end"
    expect_eq "status of the report in tmux" 0 "$(vt_status)"
    vt_screen | grep -qE "pinging|asking" && fail "the progress line is left on the terminal: $(vt_screen | head -3)"
    vt_stop
  else
    expect_eq "mode $mode json status" 0 "$(report "$mode" json "$scratch/json$mode")"
    # No progress on a stderr that is no terminal, and no tool's messages.
    [[ -s $scratch/json$mode.err ]] && fail "stderr of the report: $(head -c 300 "$scratch/json$mode.err")"
  fi
  expect_eq "mode $mode csv status" 0 "$(report "$mode" csv "$scratch/csv$mode")"
  expect_eq "mode $mode text status" 0 "$(report "$mode" text "$scratch/text$mode")"
  python3 "$check" table "$scratch/table$mode" "$scratch/json$mode" || fail "mode $mode: report and table differ"
  python3 "$check" same "$scratch/json$mode" "$scratch/csv$mode" "$scratch/text$mode" ||
    fail "mode $mode: the formats differ"
done

echo "== one more device, and device texts that are not plain"
ip -n "$E2E_NS" addr add "${SIMNET_PREFIX}77/32" dev sim0
# Devices .5 and .12 have no SNMP agent: starutil's description is what the
# table shows. .5: a quoted field with commas, ESC c (a terminal reset) and
# bytes that are not UTF-8; .12: quotes, ESC 7, BEL and a broken sequence.
printf 'Connected to %s5\r\n"S 1,q\x1bc\377 build 3,\007 [X,\376]"\r\n' "$SIMNET_PREFIX" \
  >"$SIMNET_DIR/devices/${SIMNET_PREFIX}5/sysinfo"
printf 'Connected to %s12\r\nS 1"q\x1b7\007\303( build 3"\001 [H"w\376]\r\n' "$SIMNET_PREFIX" \
  >"$SIMNET_DIR/devices/${SIMNET_PREFIX}12/sysinfo"
expect_eq "json status" 0 "$(report 1 json "$scratch/json-new")"
python3 "$check" new "$scratch/json-new" 77 || fail "only the added device is new"
expect_eq "csv status" 0 "$(report 1 csv "$scratch/csv-new")"
expect_eq "text status" 0 "$(report 1 text "$scratch/text-new")"

python3 "$check" hostile "$scratch/json-new" "$scratch/csv-new" "$scratch/text-new" ||
  fail "device texts through the three formats"

echo "== exit status"
for args in "--report" "--report ${SIMNET_PREFIX}1 --mode 4" "--report ${SIMNET_PREFIX}1 --format xml" \
  "--mode 2 ${SIMNET_PREFIX}1"; do
  # shellcheck disable=SC2086 # the words are the arguments
  "$simnet" exec "$E2E_NS" "$vantrel" $args </dev/null >"$scratch/out" 2>"$scratch/err"
  expect_eq "status of: vantrel $args" 2 "$?"
  [[ -s $scratch/out ]] && fail "vantrel $args wrote to stdout"
  grep -q "^Usage: vantrel" "$scratch/err" || fail "vantrel $args: no usage on stderr"
done
if command -v setpriv >/dev/null; then
  noping=$(mktemp -d /tmp/vantrel-noping.XXXXXX)
  e2e_remove_on_exit "$noping"
  chmod 755 "$noping"
  chown nobody "$noping"  # the operator's own folder, where its lock can be made
  (cd "$noping" && "$simnet" exec "$E2E_NS" setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
    "$vantrel" --report "${SIMNET_PREFIX}1" </dev/null >"$scratch/out" 2>"$scratch/err")
  expect_eq "status when no ping can be sent" 1 "$?"
  [[ -s $scratch/out ]] && fail "a report although no ping could be sent"
  grep -q "^vantrel: No ping could be sent: .*setcap cap_net_raw+ep" "$scratch/err" ||
    fail "reason and remedy on stderr: $(cat "$scratch/err")"
else
  echo "SKIP: no setpriv: the status when no ping can be sent is not checked"
fi

e2e_finish PASS
