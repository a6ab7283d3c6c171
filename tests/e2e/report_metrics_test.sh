#!/usr/bin/env bash
# vantrel --report --format openmetrics --output on the simulated network,
# read by the real Prometheus tools:
#   - `promtool check metrics` accepts the output of modes 1, 2 and 3, of a
#     run with a block that cannot be reached, and of device texts with
#     quotes, backslashes, escape bytes and bytes that are not UTF-8; each
#     mode has the measured values it measures and no others (mode 1 none,
#     mode 2 signal, noise and quality, mode 3 also dB, RX and TX), a quality
#     answer outside 0..100 % is left out;
#   - every series has the site label: the folder's name, or --site NAME;
#   - a radio that stopped answering is vantrel_radio_up 0 with the time it
#     last answered, on two runs in a row (the second one's alive list no
#     longer names it), and counts in vantrel_block_gone;
#   - a block without a route is vantrel_block_scan_success 0 and the run's
#     vantrel_report_exit_status is its status, 3;
#   - the real prometheus-node-exporter, started in the test's namespace on
#     a loopback port with its textfile collector on the --output folder,
#     serves exactly the file's vantrel samples on /metrics, the hostile
#     texts as the label values vantrel escaped, with no scrape error.
#   report_metrics_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
command -v python3 >/dev/null || skip_test "needs python3"
command -v promtool >/dev/null || skip_test "no promtool (Debian package prometheus)"
exporter=$(command -v prometheus-node-exporter || command -v node_exporter) ||
  skip_test "no prometheus-node-exporter"

vantrel=$(realpath "${1:?path to vantrel}")
check=$root/tests/e2e/lib/metrics_check.py
scratch=$(mktemp -d /tmp/vantrel-metrics.XXXXXX)
e2e_remove_on_exit "$scratch"
textdir=$scratch/textfile
mkdir -m 755 "$textdir"
prom=$textdir/vantrel-site.prom
e2e_simnet_up vmetrics$$
net=$SIMNET_PREFIX
site=${SIMNET_WORKDIR##*/}
unrouted=10.99.0.1  # no route to it in the namespace

# metrics MODE [ARGS...]: the report of the block into $prom; its status.
metrics() {
  local mode=$1
  shift
  (cd "$SIMNET_WORKDIR" && "$simnet" exec "$E2E_NS" "$vantrel" --report "${net}1" --mode "$mode" \
    --format openmetrics --output "$prom" "$@" </dev/null >"$scratch/out" 2>"$scratch/err")
  echo $?
}
promtool_ok() { # what
  local said
  said=$(promtool check metrics <"$prom" 2>&1) || fail "promtool check metrics, $1: $said"
}
value() { python3 "$check" value "$prom" "$@"; }

ip -n "$E2E_NS" addr add "${net}77/32" dev sim0
# The values each mode measures: mode 1 none of them.
measured=(vantrel_radio_signal_dbm vantrel_radio_noise_dbm vantrel_radio_quality_ratio vantrel_radio_snr_db
  vantrel_radio_rx_rate_bytes_per_second vantrel_radio_tx_rate_bytes_per_second)
declare -A measures=([1]="" [2]="111000" [3]="111111")
for mode in 1 2 3; do
  echo "== mode $mode"
  expect_eq "mode $mode status" 0 "$(metrics "$mode")"
  [[ -s $scratch/out || -s $scratch/err ]] && fail "mode $mode wrote on stdout or stderr: $(head -c 300 "$scratch/out" "$scratch/err")"
  promtool_ok "mode $mode"
  expect_eq "mode $mode: the folder's name as the site of every series" "$site" "$(python3 "$check" sites "$prom")"
  expect_eq "mode $mode: .1 up" 1 "$(value vantrel_radio_up address="${net}1")"
  expect_eq "mode $mode: .1 described" 1 "$(value vantrel_radio_info address="${net}1" firmware=3.6.2 build=4410 hardware=XSCALE-AP)"
  got=
  for name in "${measured[@]}"; do
    if python3 "$check" has "$prom" "$name"; then got+=1; else got+=0; fi
  done
  expect_eq "mode $mode: what it measured (${measured[*]})" "${measures[$mode]:-000000}" "$got"
  if ((mode > 1)); then
    expect_eq "mode $mode: quality of .1 as a ratio" 0.87 "$(value vantrel_radio_quality_ratio address="${net}1")"
    expect_eq "mode $mode: quality 12345 of .20 left out" "" "$(value vantrel_radio_quality_ratio address="${net}20")"
  fi
done
expect_eq "RX of .1 (54 Mbit/s) in bytes per second" 6750000 "$(value vantrel_radio_rx_rate_bytes_per_second address="${net}1")"

echo "== hostile device texts, a radio gone on two runs, a block without a route, --site"
ip -n "$E2E_NS" addr del "${net}77/32" dev sim0
# Devices .5 and .12 answer through starutil: "S firmware build build [hardware]".
printf 'Connected to %s5\r\nS 1\\q"\033c\377 build 3 [X\\"Y\376]\r\n' "$net" \
  >"$SIMNET_DIR/devices/${net}5/sysinfo"
printf 'Connected to %s12\r\nS 2"\\\007\303( build 4 [H\\\\w]\r\n' "$net" \
  >"$SIMNET_DIR/devices/${net}12/sysinfo"
answered=$(value vantrel_radio_last_seen_timestamp_seconds address="${net}77")
[[ -n $answered ]] || fail "no last seen time of .77 while it answered"
for run in 1 2; do
  expect_eq "run $run: status" 0 "$(metrics 1)"
  promtool_ok "hostile texts, run $run"
  expect_eq "run $run: the gone radio" 0 "$(value vantrel_radio_up address="${net}77")"
  expect_eq "run $run: when it last answered" "$answered" "$(value vantrel_radio_last_seen_timestamp_seconds address="${net}77")"
  expect_eq "run $run: gone in its block" 1 "$(value vantrel_block_gone prefix="${net}0/24")"
  expect_eq "run $run: no description of the gone radio" "" "$(value vantrel_radio_info address="${net}77")"
done
grep -qxF " 77" "$SIMNET_WORKDIR/network/${net}txt" && fail "the alive list still names .77"
cp "$prom" "$scratch/hostile.prom"

expect_eq "a block without a route: status" 3 "$(metrics 1 "$unrouted" --site north-1)"
promtool_ok "a block without a route"
expect_eq "--site on every series" north-1 "$(python3 "$check" sites "$prom")"
expect_eq "scan of the unrouted block" 0 "$(value vantrel_block_scan_success prefix=10.99.0.0/24)"
expect_eq "scan of the simulated block" 1 "$(value vantrel_block_scan_success prefix="${net}0/24")"
expect_eq "the run's exit status" 3 "$(value vantrel_report_exit_status)"
expect_eq "no counts of the unrouted block" "" "$(value vantrel_block_radios prefix=10.99.0.0/24)"
cp "$scratch/hostile.prom" "$prom"

echo "== node_exporter's textfile collector"
"$simnet" exec "$E2E_NS" "$exporter" --web.listen-address=127.0.0.1:9100 \
  --collector.disable-defaults --collector.textfile --collector.textfile.directory="$textdir" \
  >"$scratch/exporter.log" 2>&1 &
exporter_pid=$!
fetch() {
  "$simnet" exec "$E2E_NS" python3 -c '
import sys, urllib.request
sys.stdout.write(urllib.request.urlopen("http://127.0.0.1:9100/metrics", timeout=5).read().decode("utf-8"))' \
    >"$scratch/metrics" 2>/dev/null
}
up=
for ((n = 0; n < 100; n++)); do
  fetch && { up=1; break; }
  sleep 0.1
done
if [[ -z $up ]]; then
  fail "node_exporter did not answer: $(tail -5 "$scratch/exporter.log")"
else
  grep -qx 'node_textfile_scrape_error 0' "$scratch/metrics" ||
    fail "node_exporter could not read the file: $(grep -i textfile "$scratch/metrics" "$scratch/exporter.log" | head -5)"
  python3 "$check" samples "$prom" >"$scratch/want"
  python3 "$check" samples "$scratch/metrics" >"$scratch/got"
  [[ -s $scratch/want ]] || fail "no vantrel samples in the file"
  diff "$scratch/want" "$scratch/got" >"$scratch/diff" || fail "node_exporter's vantrel samples differ: $(head -20 "$scratch/diff")"
  # The hostile texts as vantrel escaped them: ESC and BEL as the table's
  # glyphs, bytes that are not UTF-8 as U+FFFD.
  expect_eq "firmware of .5" '"1\\q\"\u2190c\ufffd"' \
    "$(python3 "$check" label "$scratch/metrics" vantrel_radio_info "${net}5" firmware)"
  expect_eq "hardware of .5" '"X\\\"Y\ufffd"' \
    "$(python3 "$check" label "$scratch/metrics" vantrel_radio_info "${net}5" hardware)"
  expect_eq "firmware of .12" '"2\"\\\u2022\ufffd("' \
    "$(python3 "$check" label "$scratch/metrics" vantrel_radio_info "${net}12" firmware)"
fi
kill "$exporter_pid" 2>/dev/null
process_ended "$exporter_pid" || fail "node_exporter did not end"

e2e_finish PASS
