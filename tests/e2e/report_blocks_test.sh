#!/usr/bin/env bash
# vantrel --report over several blocks side by side (the default) gives what
# the same blocks give one at a time (--blocks 1): three /24s of the
# simulated network holding the same fleet, one of them given twice, and one
# block without a route; mode 3, from the same site folder with the same
# earlier alive lists. Compared after the timing fields (rtt_ms, scanned_at,
# last_seen)
# are removed: the JSON report (every format is written from the same rows),
# the exit status (3: a block could not be reached), stderr, the alive lists
# written and the emptied tmp/.
#   report_blocks_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
command -v python3 >/dev/null || skip_test "needs python3 (its json reader)"

vantrel=$(realpath "${1:?path to vantrel}")
scratch=$(mktemp -d /tmp/vantrel-blocks.XXXXXX)
e2e_remove_on_exit "$scratch"
# The fleet on the simulated network's block and on two more in its namespace.
e2e_simnet_up vblocks$$ --also 198.51.100. --also 198.18.0.
read -r -a prefixes <<<"$SIMNET_PREFIXES"
expect_eq "three blocks" 3 "${#prefixes[@]}"
# No route to it in the namespace: no echo can be sent there.
unrouted=10.99.0.1
addresses=("${prefixes[0]}1" "${prefixes[1]}1" "$unrouted" "${prefixes[2]}1" "${prefixes[0]}9")

# run NAME FORMAT [ARGS...]: a report from a fresh copy of the site, whose
# earlier lists name one radio that is gone and leave out one that is new.
run() {
  local format=$2 site=$scratch/$1.$2
  shift 2
  cp -a "$SIMNET_WORKDIR" "$site"
  printf ' 2\r\n 3\r\n 250\r\n' >"$site/network/${prefixes[1]}txt"
  printf ' 2\r\n' >"$site/network/${prefixes[0]}txt"
  (cd "$site" && "$simnet" exec "$E2E_NS" timeout 300 "$vantrel" --report "${addresses[@]}" --mode 3 \
    --format "$format" "$@" </dev/null >"$site.out" 2>"$site.err")
  echo $? >"$site.status"
}

# The JSON rows without their timing fields, one per line.
untimed() {
  python3 -c '
import json, sys
for row in json.load(open(sys.argv[1])):
    row.pop("rtt_ms", None); row.pop("scanned_at", None); row.pop("last_seen", None)
    print(json.dumps(row, sort_keys=True))' "$1"
}

started=$(date +%s%N)
run one json --blocks 1
middle=$(date +%s%N)
run side json
ended=$(date +%s%N)
echo "one at a time: $(((middle - started) / 1000000)) ms, side by side: $(((ended - middle) / 1000000)) ms (figures only)"

format=json
expect_eq "$format: exit status one at a time" 3 "$(cat "$scratch/one.$format.status")"
expect_eq "$format: exit status side by side" 3 "$(cat "$scratch/side.$format.status")"
expect_eq "$format: stderr" "$(cat "$scratch/one.$format.err")" "$(cat "$scratch/side.$format.err")"
for list in "${prefixes[@]}"; do
  expect_eq "$format: alive list of ${list}0/24" "$(cat "$scratch/one.$format/network/${list}txt")" \
    "$(cat "$scratch/side.$format/network/${list}txt")"
done
[[ -e $scratch/side.$format/network/10.99.0.txt ]] && fail "$format: an alive list for the block without a route"
left=$(find "$scratch/side.$format/tmp" -mindepth 1 2>/dev/null | head -5)
[[ -n $left ]] && fail "$format: tmp/ left: $left"
grep -q "^vantrel: 10.99.0.0/24 could not be reached" "$scratch/side.json.err" ||
  fail "the unreached block on stderr: $(cat "$scratch/side.json.err")"

untimed "$scratch/one.json.out" >"$scratch/one.rows" || fail "the JSON report one at a time"
untimed "$scratch/side.json.out" >"$scratch/side.rows" || fail "the JSON report side by side"
rows=$(wc -l <"$scratch/one.rows")
((rows > 30)) || fail "only $rows rows one at a time"
grep -q '"gone": true' "$scratch/one.rows" || fail "no gone row"
diff "$scratch/one.rows" "$scratch/side.rows" >"$scratch/rows.diff" || fail "the JSON rows differ: $(head -c 2000 "$scratch/rows.diff")"

e2e_finish PASS
