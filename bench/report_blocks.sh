#!/usr/bin/env bash
# vantrel --report over 1, 4 and 16 simulated /24 blocks (each 254 radios, 40
# of them without an SNMP agent), one block at a time (--blocks 1) and side
# by side (the default), with the default jobs, once with the simulated
# network's SNMP client settings (1 s time-out, no retry) and once with
# Net-SNMP's defaults (1 s, 5 retries). Prints the wall times against the
# goals: 16 blocks side by side within 1.5x one block, and one block within
# 1.1x its floor (the paced sweep, 254 x 15 ms, and then its slowest chain:
# snmpwalk to a radio without an agent, then starutil, timed alone). Whether
# each report is the one of one block at a time (rtt_ms and scanned_at
# removed). Figures only; nothing passes or fails on time. Needs root.
#   bench/report_blocks.sh BUILD_DIR [--quick | --defaults]
# --quick leaves out Net-SNMP's defaults, --defaults runs only them.
set -uo pipefail

if (($(id -u) != 0)); then
  echo "SKIP: needs root (network namespaces)"
  exit 0
fi
build=$(realpath "${1:?usage: report_blocks.sh BUILD_DIR [--quick | --defaults]}")
quick=${2-}
vantrel=$build/src/vantrel
[[ -x $vantrel ]] || { echo "no $vantrel" >&2; exit 1; }
command -v python3 >/dev/null || { echo "SKIP: needs python3"; exit 0; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
simnet=$root/tests/simnet/simnet.sh
# shellcheck source=../tests/simnet/fleet.sh
. "$root/tests/simnet/fleet.sh"
tmp=$(mktemp -d /tmp/vantrel-bench-blocks.XXXXXX)
ns=vbrb$$
cleanup() {
  "$simnet" down "$ns" >/dev/null 2>&1 || true
  rm -rf -- "$tmp"
}
trap cleanup EXIT

# The /24: every address a device; 40 spread over the block have no agent.
block=$tmp/block.txt
fleet_write_full_block "$block"

# Sixteen blocks in the namespace: the simulated network's and 15 of the
# benchmarking range 198.18.0.0/15.
also=()
for ((b = 1; b < 16; b++)); do also+=(--also "198.18.$b."); done
echo "bringing up 16 blocks of 254 radios (about a minute)..."
eval "$("$simnet" up "$ns" --fleet "$block" "${also[@]}")" || exit 1
read -r -a prefixes <<<"$SIMNET_PREFIXES"

defaults=$tmp/snmp-defaults
mkdir -p "$defaults/persist/cert_indexes"
printf 'mibs :\npersistentDir %s/persist\n' "$defaults" >"$defaults/snmp.conf"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The slowest chain of a block, alone: the walk of a radio without an agent,
# then starutil for it.
slowest_chain_ms() { # snmpconfpath
  local start
  start=$(now_ms)
  (cd "$SIMNET_WORKDIR" && "$simnet" exec "$ns" env SNMPCONFPATH="$1" sh -c \
    "snmpwalk -v 2c -Ov -Oq -c ovalin ${prefixes[0]}3 1.3.6.1.2.1.1.1 >/dev/null 2>&1; ./starutil ${prefixes[0]}3 simpass -sysinfo >/dev/null 2>&1")
  echo $(($(now_ms) - start))
}

# One report from a fresh copy of the site: its wall time in ms.
report_ms() { # client blocks-option count out
  local conf=$SNMPCONFPATH site=$tmp/site start status
  [[ $1 == defaults ]] && conf=$defaults
  rm -rf -- "$site"
  cp -a "$SIMNET_WORKDIR" "$site"
  local -a addresses=()
  for ((b = 0; b < $3; b++)); do addresses+=("${prefixes[b]}1"); done
  start=$(now_ms)
  # shellcheck disable=SC2086 # the option is one word or none
  (cd "$site" && "$simnet" exec "$ns" env SNMPCONFPATH="$conf" timeout 1800 "$vantrel" --report "${addresses[@]}" \
    --mode 1 --format json $2 </dev/null >"$4" 2>"$4.err")
  status=$?
  echo $(($(now_ms) - start))
  ((status == 0)) || echo "status $status: $(head -c 300 "$4.err")" >&2
}

untimed() {
  python3 -c '
import json, sys
for row in json.load(open(sys.argv[1])):
    row.pop("rtt_ms", None); row.pop("scanned_at", None)
    print(json.dumps(row, sort_keys=True))' "$1"
}

sweep_floor_ms=$((254 * 15))
printf '%-9s %6s %13s %13s %7s %6s\n' client blocks "one at a time" "side by side" ratio same
for client in test defaults; do
  [[ $client == defaults && $quick == --quick ]] && continue
  [[ $client == test && $quick == --defaults ]] && continue
  conf=$SNMPCONFPATH
  [[ $client == defaults ]] && conf=$defaults
  chain=$(slowest_chain_ms "$conf")
  one_block=
  for count in 1 4 16; do
    one=$(report_ms "$client" "--blocks 1" "$count" "$tmp/one.json")
    side=$(report_ms "$client" "" "$count" "$tmp/side.json")
    same=NO
    untimed "$tmp/one.json" >"$tmp/one.rows"
    untimed "$tmp/side.json" >"$tmp/side.rows"
    if diff "$tmp/one.rows" "$tmp/side.rows" >"$tmp/rows.diff"; then
      same=yes
    else
      echo "rows that differ ($(grep -c '^[<>]' "$tmp/rows.diff") lines):" >&2
      grep '^[<>]' "$tmp/rows.diff" | head -6 >&2
    fi
    [[ -z $one_block ]] && one_block=$side
    printf '%-9s %6d %10d ms %10d ms %7.2f %6s\n' "$client" "$count" "$one" "$side" \
      "$(echo "$one $side" | awk '{ print ($2 > 0 ? $1 / $2 : 0) }')" "$same"
  done
  floor=$((sweep_floor_ms + chain))
  awk -v c="$client" -v one="$one_block" -v sixteen="$side" -v floor="$floor" -v chain="$chain" 'BEGIN {
    printf "%s: 16 blocks side by side / 1 block = %.2f (goal <= 1.5)\n", c, sixteen / one
    printf "%s: 1 block / its floor (%d ms sweep + %d ms slowest chain) = %.2f (goal <= 1.1)\n", c,
      floor - chain, chain, one / floor
  }'
done
