#!/usr/bin/env bash
# vantrel --report --format openmetrics --output on the simulated network,
# read by the real Prometheus tools:
#   - `promtool check metrics` accepts the output of modes 1, 2 and 3, and
#     of device texts with quotes, backslashes, escape bytes and bytes that
#     are not UTF-8; mode 1 has no signal, noise or quality samples (it does
#     not measure them), mode 2 has them;
#   - a radio that answered the last report and not this one is
#     vantrel_radio_up 0 and counts in vantrel_block_gone;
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

# metrics MODE: the report of the block into $prom; its status.
metrics() {
  (cd "$SIMNET_WORKDIR" && "$simnet" exec "$E2E_NS" "$vantrel" --report "${net}1" --mode "$1" \
    --format openmetrics --output "$prom" </dev/null >"$scratch/out" 2>"$scratch/err")
  echo $?
}
promtool_ok() { # what
  local said
  said=$(promtool check metrics <"$prom" 2>&1) || fail "promtool check metrics, $1: $said"
}

ip -n "$E2E_NS" addr add "${net}77/32" dev sim0
for mode in 1 2 3; do
  echo "== mode $mode"
  expect_eq "mode $mode status" 0 "$(metrics "$mode")"
  [[ -s $scratch/out || -s $scratch/err ]] && fail "mode $mode wrote on stdout or stderr: $(head -c 300 "$scratch/out" "$scratch/err")"
  promtool_ok "mode $mode"
  python3 "$check" has "$prom" vantrel_radio_up || fail "mode $mode: no vantrel_radio_up"
  if ((mode == 1)); then
    for name in vantrel_radio_signal_dbm vantrel_radio_noise_dbm vantrel_radio_quality_ratio; do
      python3 "$check" has "$prom" "$name" && fail "mode 1 measures no $name, yet it is there"
    done
  else
    python3 "$check" has "$prom" vantrel_radio_signal_dbm || fail "mode $mode: no vantrel_radio_signal_dbm"
  fi
done

echo "== hostile device texts, a radio gone"
ip -n "$E2E_NS" addr del "${net}77/32" dev sim0
# Devices .5 and .12 answer through starutil: "S firmware build build [hardware]".
printf 'Connected to %s5\r\nS 1\\q"\033c\377 build 3 [X\\"Y\376]\r\n' "$net" \
  >"$SIMNET_DIR/devices/${net}5/sysinfo"
printf 'Connected to %s12\r\nS 2"\\\007\303( build 4 [H\\\\w]\r\n' "$net" \
  >"$SIMNET_DIR/devices/${net}12/sysinfo"
expect_eq "status" 0 "$(metrics 1)"
promtool_ok "hostile texts"
expect_eq "the gone radio" "vantrel_radio_up 0" \
  "$(grep -F "address=\"${net}77\"" "$prom" | sed 's/{.*}//')"
grep -qxF "vantrel_block_gone{site=\"${SIMNET_WORKDIR##*/}\",prefix=\"${net}0/24\"} 1" "$prom" ||
  fail "vantrel_block_gone is not 1"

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
