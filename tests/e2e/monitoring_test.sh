#!/usr/bin/env bash
# The Prometheus rules, scrape snippet and Grafana dashboard of monitoring/
# on series vantrel wrote itself:
#   - `promtool check rules` and `promtool check config` accept them;
#   - vantrel --report --mode 2 --site north runs three times on a small
#     simulated network with a block that has no route: every radio
#     answering; then .77 muted, .88 new and .2's signal 8 dB lower (its
#     agent's answer changed and reloaded); then once more. The three
#     .prom files, each served 5 minutes apart as node_exporter's textfile
#     collector serves a file until the next run replaces it, are the input
#     series of `promtool test rules` (lib/rules_test.yml.in): the radio
#     gone for two reports, the failed block, the stale scans once the
#     reports stop, the dropped signal and the new radio fire when they
#     should, and not before;
#   - the same series, written into a TSDB by `promtool tsdb
#     create-blocks-from openmetrics`, are served by a real Prometheus on a
#     loopback port in the test's namespace: every query of the dashboard
#     and every line of the README's promql blocks returns data.
#   monitoring_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
command -v python3 >/dev/null || skip_test "needs python3"
command -v promtool >/dev/null || skip_test "no promtool (Debian package prometheus)"
command -v prometheus >/dev/null || skip_test "no prometheus (Debian package prometheus)"

vantrel=$(realpath "${1:?path to vantrel}")
monitoring=$root/monitoring
series=$root/tests/e2e/lib/series.py
scratch=$(mktemp -d /tmp/vantrel-monitoring.XXXXXX)
e2e_remove_on_exit "$scratch"

echo "== promtool check"
said=$(promtool check rules "$monitoring/vantrel-rules.yml" 2>&1) || fail "promtool check rules: $said"
said=$(promtool check config "$monitoring/prometheus-scrape.yml" 2>&1) || fail "promtool check config: $said"

# Two radios with agents; .77 and .88 answer ping only, when their address is up.
cat >"$scratch/fleet.txt" <<'FLEET'
1 | snmpd | StarOS 3.6.2 build 4410 ap-core [XSCALE-AP] | 000D8B1A0001 1 87 -61 -97 | - | = | = | -
2 | snmpd | StarOS 3.6.3 build 4455 cpe [MIPS-CPE]     | 000D8B1A0002 1 72 -70 -96 | - | = | = | -
FLEET
e2e_simnet_up vmonitor$$ --fleet "$scratch/fleet.txt"
net=$SIMNET_PREFIX
unrouted=10.99.0.1  # no route to it in the namespace

# report N: the report of run N into $scratch/N.prom; its status must be 3
# (the unrouted block).
report() {
  local status
  (cd "$SIMNET_WORKDIR" && "$simnet" exec "$E2E_NS" "$vantrel" --report "${net}1" "$unrouted" --mode 2 \
    --site north --format openmetrics --output "$scratch/$1.prom" </dev/null >/dev/null 2>"$scratch/$1.err")
  status=$?
  expect_eq "run $1: status" 3 "$status"
  said=$(promtool check metrics <"$scratch/$1.prom" 2>&1) || fail "run $1: promtool check metrics: $said"
}

echo "== three reports"
ip -n "$E2E_NS" addr add "${net}77/32" dev sim0
report 1
ip -n "$E2E_NS" addr del "${net}77/32" dev sim0
ip -n "$E2E_NS" addr add "${net}88/32" dev sim0
# The agent of .2 restarted with its lower signal (an agent reads its
# overrides at start only); the new one is ended on exit with the network.
agent=$SIMNET_DIR/devices/${net}2
sed -i 's/^\(override .1.3.6.1.3.16313.1.25.2.1.5.0 integer\) -70$/\1 -78/' "$agent/snmpd.conf"
old_agent=$(cat "$agent/snmpd.pid")
kill "$old_agent"
process_ended "$old_agent" || fail "the agent of .2 did not end"
ip netns exec "$E2E_NS" snmpd -f -C -c "$agent/snmpd.conf" -I -smux -Lf "$agent/snmpd.log" -p "$agent/snmpd.pid" \
  </dev/null >>"$agent/snmpd.out" 2>&1 &
new_agent=$!
# shellcheck disable=SC2317 # run by the EXIT trap
monitoring_cleanup() {
  kill "$new_agent" 2>/dev/null
  process_ended "$new_agent"
  e2e_cleanup
}
trap monitoring_cleanup EXIT
for ((n = 0; n < 50; n++)); do
  signal=$("$simnet" exec "$E2E_NS" snmpget -v 2c -c ovalin -Oqv "${net}2" .1.3.6.1.3.16313.1.25.2.1.5.0 2>/dev/null)
  [[ $signal == -78 ]] && break
  sleep 0.1
done
expect_eq "the agent of .2 answers its lower signal" -78 "$signal"
report 2
report 3

# The timeline, 5 minutes a slot (lib/rules_test.yml.in says what happens when).
slots=("$scratch/1.prom" "$scratch/1.prom" "$scratch/1.prom" "$scratch/1.prom" "$scratch/2.prom"
  "$scratch/3.prom" "$scratch/3.prom" "$scratch/3.prom" "$scratch/3.prom" "$scratch/3.prom")

echo "== promtool test rules"
python3 "$series" promtool 300 "${slots[@]}" >"$scratch/series.yml" || fail "the input series"
python3 - "$root/tests/e2e/lib/rules_test.yml.in" "$scratch/series.yml" "$monitoring/vantrel-rules.yml" "$net" \
  >"$scratch/rules_test.yml" <<'PY'
import sys
text = open(sys.argv[1]).read()
text = text.replace("@SERIES@\n", open(sys.argv[2]).read()).replace("@RULES@", sys.argv[3])
sys.stdout.write(text.replace("@NET@", sys.argv[4]))
PY
said=$(promtool test rules "$scratch/rules_test.yml" 2>&1) || fail "promtool test rules: $said"

echo "== the dashboard's and the README's queries on a real Prometheus"
start=$(($(date +%s) / 3600 * 3600 - 4 * 3600))  # the timeline 4 hours back, within the retention
at=$((start + 9 * 300))                         # its last slot: the reports stopped 20 minutes before
python3 "$series" openmetrics "$start" 300 "${slots[@]}" >"$scratch/series.om" || fail "the openmetrics series"
said=$(promtool tsdb create-blocks-from openmetrics "$scratch/series.om" "$scratch/tsdb" 2>&1) ||
  fail "promtool tsdb create-blocks-from openmetrics: $said"
printf 'global:\n  scrape_interval: 1m\n' >"$scratch/prometheus.yml"
python3 - "$monitoring/vantrel-dashboard.json" "$root/README.md" >"$scratch/queries" <<'PY'
import json, re, sys
def exprs(node):
    if isinstance(node, dict):
        if isinstance(node.get("expr"), str):
            yield node["expr"]
        for v in node.values():
            yield from exprs(v)
    elif isinstance(node, list):
        for v in node:
            yield from exprs(v)
for e in exprs(json.load(open(sys.argv[1]))):
    print("dashboard\t" + e.replace("$site", ".+"))
for block in re.findall(r"```promql\n(.*?)```", open(sys.argv[2]).read(), re.S):
    for line in block.splitlines():
        if line.strip():
            print("README\t" + line)
PY
grep -q "^README" "$scratch/queries" || fail "no promql block in the README"
"$simnet" exec "$E2E_NS" prometheus --config.file="$scratch/prometheus.yml" --storage.tsdb.path="$scratch/tsdb" \
  --web.listen-address=127.0.0.1:9090 >"$scratch/prometheus.log" 2>&1 &
prometheus_pid=$!
"$simnet" exec "$E2E_NS" python3 - "$scratch/queries" "$at" <<'PY' >"$scratch/answers" 2>&1 || fail "queries: $(cat "$scratch/answers")"
import json, sys, time, urllib.parse, urllib.request
base = "http://127.0.0.1:9090"
for _ in range(300):  # bounded: up to 30 s for the server to load its blocks
    try:
        if urllib.request.urlopen(base + "/-/ready", timeout=2).status == 200:
            break
    except OSError:
        pass
    time.sleep(0.1)
else:
    sys.exit("Prometheus did not get ready")
failed = 0
for line in open(sys.argv[1]):
    where, query = line.rstrip("\n").split("\t", 1)
    url = base + "/api/v1/query?" + urllib.parse.urlencode({"query": query, "time": sys.argv[2]})
    try:
        answer = json.load(urllib.request.urlopen(url, timeout=10))
    except OSError as e:
        answer = {"status": "error", "error": str(e)}
    result = answer.get("data", {}).get("result", [])
    if answer.get("status") != "success" or not result:
        failed += 1
        print("FAIL: %s query returns no data: %s (%s)" % (where, query, answer.get("error", "empty")))
    else:
        print("ok: %s: %s: %d series" % (where, query, len(result)))
sys.exit(1 if failed else 0)
PY
cat "$scratch/answers"
kill "$prometheus_pid" 2>/dev/null
process_ended "$prometheus_pid" || fail "prometheus did not end"

e2e_finish PASS
