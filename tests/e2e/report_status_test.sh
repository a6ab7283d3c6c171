#!/usr/bin/env bash
# The report's exit statuses as a cron job meets them: the real binary in
# the simulated network's namespace, a table of cases.
#   bad address        2, one line and the hint on stderr (with --format json
#                      also the reason as JSON, and [] on stdout); nothing is
#                      swept and no alive list is written
#   no route           3 for a block without a route (the reason on stderr,
#                      also as JSON), the other block still scanned and
#                      printed; the unreached block's alive list is kept
#   empty block        0 for a routed block where nothing answers: the
#                      heading only, an empty alive list
#   not a site         0 in a folder without network/, with the warning
#   unwritable output  1 for an --output that cannot be written (said before
#                      any ping), and for a full standard output
#   report_status_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
command -v python3 >/dev/null || skip_test "needs python3 (its json reader)"

vantrel=$(realpath "${1:?path to vantrel}")
scratch=$(mktemp -d /tmp/vantrel-status.XXXXXX)
e2e_remove_on_exit "$scratch"
e2e_simnet_up vstatus$$
site=$SIMNET_WORKDIR
net=${SIMNET_PREFIX}

# Two blocks beside the network's: one routed into it with no device there
# (empty), one with no route at all.
others=()
for p in 198.51.100. 203.0.113. 100.64.7.; do [[ $p != "$net" ]] && others+=("$p"); done
empty=${others[0]}
noroute=${others[1]}
ip -n "$E2E_NS" route add "${empty}0/24" dev sim0
if ip -n "$E2E_NS" route get "${noroute}1" >/dev/null 2>&1; then
  echo "FAIL: the namespace has a route to ${noroute}0/24"
  exit 1
fi
printf ' 9\r\n' >"$site/network/${noroute}txt"  # a list from a day it was reachable
notsite=$scratch/notsite
mkdir -m 755 "$notsite"

# report DIR ARGS...: vantrel --report ARGS in DIR inside the namespace;
# sets status, and out and err (the files of stdout and stderr).
out=$scratch/out
err=$scratch/err
report() {
  local dir=$1
  shift
  (cd "$dir" && "$simnet" exec "$E2E_NS" "$vantrel" --report "$@" </dev/null >"$out" 2>"$err")
  status=$?
}
listing() { (cd "$site/network" && ls -A); }
json_ok() { python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$1" 2>/dev/null; }
line() { sed -n "${2}p" "$1"; }

echo "== bad address"
before=$(listing)
for address in 300.1.1.1 foo "${net%.}" ::1; do
  report "$site" "$address"
  expect_eq "status of --report $address" 2 "$status"
  expect_eq "stderr of --report $address" \
    "vantrel: '$address' is not a dotted IPv4 address (such as 10.42.23.1)"$'\n'"Try 'vantrel --help'." "$(cat "$err")"
  [[ -s $out ]] && fail "--report $address wrote to stdout"
done
report "$site" "${net}1" 300.1.1.1 --format json
expect_eq "status with a bad second address" 2 "$status"
expect_eq "stdout of a refused JSON report" "[]" "$(cat "$out")"
expect_eq "the JSON reason" "{'error': \"'300.1.1.1' is not a dotted IPv4 address (such as 10.42.23.1)\", 'address': '300.1.1.1'}" \
  "$(line "$err" 3 | python3 -c 'import json, sys; print(json.load(sys.stdin))')"
expect_eq "nothing written in network/" "$before" "$(listing)"
report "$site" --bogus
expect_eq "status of an unknown option" 2 "$status"
expect_eq "stderr of an unknown option" "vantrel: unknown option '--bogus'"$'\n'"Try 'vantrel --help'." "$(cat "$err")"

echo "== no route"
report "$site" "${noroute}1" --report="${net}1" --format json
expect_eq "status with an unreachable block" 3 "$status"
reason="${noroute}0/24 could not be reached: no ping could be sent to it (Network is unreachable)"
expect_eq "the reason" "vantrel: $reason" "$(line "$err" 1)"
expect_eq "the reason as JSON" "$reason|${noroute}1" \
  "$(line "$err" 2 | python3 -c 'import json, sys; e = json.load(sys.stdin); print(e["error"] + "|" + e["address"])')"
json_ok "$out" || fail "stdout is no JSON document"
python3 - "$out" "$net" "$noroute" <<'PY' || fail "the rows of the reachable block only"
import json, sys
rows = json.load(open(sys.argv[1]))
prefixes = {r["prefix"] for r in rows}
sys.exit(0 if rows and prefixes == {sys.argv[2] + "0/24"} else 1)
PY
expect_eq "the unreached block's list kept" " 9" "$(tr -d '\r' <"$site/network/${noroute}txt")"

echo "== empty block"
report "$site" "${empty}1"
expect_eq "status of an empty block" 0 "$status"
expect_eq "stdout of an empty block: the heading" 1 "$(wc -l <"$out")"
[[ -s $err ]] && fail "stderr of an empty block: $(cat "$err")"
[[ -f $site/network/${empty}txt && ! -s $site/network/${empty}txt ]] || fail "the empty block's alive list is not empty"

echo "== not a site"
report "$notsite" "${net}1" --format csv
expect_eq "status in a folder that is no site" 0 "$status"
expect_eq "the warning" "vantrel: warning: this folder is not a site (it has no network/): no radio can be new or gone, and no alive list is kept" "$(cat "$err")"
(($(wc -l <"$out") > 1)) || fail "no radios reported outside a site"

echo "== unwritable output"
stamp=$(stat -c %Y.%s "$site/network/${net}txt")
sleep 1
report "$site" "${net}1" --format openmetrics --output "$scratch/missing/vantrel.prom"
expect_eq "status with an unwritable --output" 1 "$status"
expect_eq "its reason" "vantrel: the report cannot be written to '$scratch/missing/vantrel.prom': No such file or directory" "$(cat "$err")"
expect_eq "no sweep before the refusal" "$stamp" "$(stat -c %Y.%s "$site/network/${net}txt")"
(cd "$site" && "$simnet" exec "$E2E_NS" "$vantrel" --report "${net}1" </dev/null >/dev/full 2>"$err")
expect_eq "status with a full stdout" 1 "$?"
expect_eq "its reason" "vantrel: the report could not be written: No space left on device" "$(cat "$err")"

e2e_finish PASS
