#!/usr/bin/env bash
# The identification pass in mode 3 with one device at a time (--jobs 1)
# beside several at once (--jobs 16, and 64 on the large block), with the
# real snmpwalk against real snmpd and the starutil stand-in:
#   (a) the simulated fleet (tests/simnet/fleet.txt);
#   (b) a simulated /24: 254 devices, 40 of them without an SNMP agent, one
#       snmpd serving the other 214 addresses;
# each once with the simulated network's SNMP client settings (1 s time-out,
# no retry) and once with Net-SNMP's defaults (1 s, 5 retries).
#   bench/identification_jobs.sh BUILD_DIR [--quick]
# --quick leaves out (b) with --jobs 1 and Net-SNMP's defaults (about four
# minutes alone).
# For each run: wall time, the time inside the tools' runs summed over all
# devices, the slowest device's own queries, vantrel's and the tools' CPU,
# vantrel's and the largest tool's peak memory, and whether the calls drawn on
# the console, the host table, the command lines and the answers the tools
# wrote are those of --jobs 1. Prints figures only; nothing passes or fails
# on time. Needs root.
set -uo pipefail

if (($(id -u) != 0)); then
  echo "SKIP: needs root (network namespaces)"
  exit 0
fi
build=$(realpath "${1:?usage: identification_jobs.sh BUILD_DIR [--quick]}")
quick=${2-}
bench=$build/bench/bench_identification
[[ -x $bench ]] || { echo "no $bench (build the bench_identification target)" >&2; exit 1; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
simnet=$root/tests/simnet/simnet.sh
# shellcheck source=../tests/simnet/fleet.sh
. "$root/tests/simnet/fleet.sh"
tmp=$(mktemp -d /tmp/vantrel-bench-jobs.XXXXXX)
ns_fleet=vbjf$$
ns_block=vbjb$$
cleanup() {
  "$simnet" down "$ns_fleet" >/dev/null 2>&1 || true
  "$simnet" down "$ns_block" >/dev/null 2>&1 || true
  rm -rf -- "$tmp"
}
trap cleanup EXIT

# --- The /24: every address a device; 40 spread over the block have no agent
# (they answer ping, and starutil answers for them). ---------------------------
block=$tmp/block.txt
fleet_write_full_block "$block"
no_agent=$(grep -c ' | - | - | - | - | Connected' "$block")

# Net-SNMP's defaults: a client configuration that sets neither.
defaults=$tmp/snmp-defaults
# Its persistent folder made beforehand: the first tool to make it says so
# on its terminal, which would tell that run from the others.
mkdir -p "$defaults/persist/cert_indexes"
printf 'mibs :\npersistentDir %s/persist\n' "$defaults" >"$defaults/snmp.conf"

figure() { sed -n 's/^figures:.* '"$1"'=\([^ ]*\).*/\1/p' "$2"; }

# One pass: network, client settings (test|defaults), jobs, octets; a fresh
# copy of the network's working directory each time.
run_pass() {
  local ns=$1 client=$2 jobs=$3 octets=$4 work out conf
  work=$tmp/run.$ns.$client.$jobs
  out=$work.out
  rm -rf -- "$work"
  cp -a "$(eval "$("$simnet" env "$ns")"; echo "$SIMNET_WORKDIR")" "$work"
  conf=$(eval "$("$simnet" env "$ns")"; echo "$SNMPCONFPATH")
  [[ $client == defaults ]] && conf=$defaults
  # shellcheck disable=SC2086  # the octets are one word each
  (cd "$work" && "$simnet" exec "$ns" env SNMPCONFPATH="$conf" timeout 900 \
    "$bench" --jobs "$jobs" --record "$work.record" "$SIMNET_PREFIX" $octets) >"$out" 2>&1 ||
    { cat "$out" >&2; echo "pass failed: $ns $client --jobs $jobs" >&2; return 1; }
  echo "$out"
}

printf '%-22s %-9s %4s %9s %10s %10s %8s %8s %9s %8s %9s  %s\n' network client jobs "wall ms" \
  "tools ms" "slowest ms" wall/slow "cpu ms" "tools cpu" "rss KiB" "tool rss" "same as --jobs 1"
row() { # label client out [reference]
  local label=$1 client=$2 out=$3 ref=${4-} same=-
  if [[ -n $ref ]]; then
    if cmp -s "${out%.out}.record" "${ref%.out}.record"; then same=yes; else same=NO; fi
  fi
  awk -v label="$label" -v client="$client" -v same="$same" -v jobs="$(figure jobs "$out")" \
    -v wall="$(figure total_ms "$out")" -v tools="$(figure wait_ms "$out")" \
    -v slow="$(figure slowest_ms "$out")" -v cpu="$(figure cpu_ms "$out")" \
    -v tcpu="$(figure tools_cpu_ms "$out")" -v rss="$(figure rss_kib "$out")" \
    -v trss="$(figure tool_rss_kib "$out")" 'BEGIN {
      printf "%-22s %-9s %4d %9.0f %10.0f %10.0f %8.2f %8.0f %9.0f %8d %9d  %s\n", label, client, jobs, wall,
        tools, slow, (slow > 0 ? wall / slow : 0), cpu, tcpu, rss, trss, same
    }'
}

# --- (a) the simulated fleet -------------------------------------------------
eval "$("$simnet" up "$ns_fleet")" || exit 1
first=$(run_pass "$ns_fleet" test 1 "") || exit 1
octets=$(figure alive "$first" | tr ',' ' ')
for client in test defaults; do
  one=$(run_pass "$ns_fleet" "$client" 1 "$octets") || exit 1
  row "fleet ($(figure devices "$one") devices)" "$client" "$one"
  many=$(run_pass "$ns_fleet" "$client" 16 "$octets") || exit 1
  row "fleet ($(figure devices "$one") devices)" "$client" "$many" "$one"
done
"$simnet" down "$ns_fleet" >/dev/null 2>&1

# --- (b) the /24 ----------------------------------------------------------------
eval "$("$simnet" up "$ns_block" --fleet "$block")" || exit 1
first=$(run_pass "$ns_block" test 16 "") || exit 1
octets=$(figure alive "$first" | tr ',' ' ')
label="/24 ($(figure devices "$first") devices, $no_agent no agent)"
# With --quick, the defaults' runs are compared with --jobs 1 of the test
# client: the answers do not depend on the retries.
one=
for client in test defaults; do
  if [[ $client == test || $quick != --quick ]]; then
    one=$(run_pass "$ns_block" "$client" 1 "$octets") || exit 1
    row "$label" "$client" "$one"
  fi
  for jobs in 16 64; do
    many=$(run_pass "$ns_block" "$client" "$jobs" "$octets") || exit 1
    row "$label" "$client" "$many" "$one"
  done
done
echo
echo "tools ms: the time inside run_and_wait, summed over all devices (shell, tool, its terminal);"
echo "slowest ms: the slowest device's own queries one after the other, the least a pass can take;"
echo "same as --jobs 1: the calls drawn on the console, the host table, the command lines and the"
echo "answer files they wrote, compared byte for byte."
