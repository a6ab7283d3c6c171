#!/usr/bin/env bash
# A full identification pass over the simulated fleet in mode 3 (the real
# snmpwalk against the fleet's snmpd agents, the starutil stand-in), timed
# on a monotonic clock, beside the sum of the tools' own run times.
#   bench/identification_fleet.sh BUILD_DIR
#
# Two passes, each in a copy of the network's working directory:
#   plain  - the tools as the site has them (the sweep before it finds the
#            answering devices; it is not part of the figures);
#   timed  - snmpwalk and starutil are wrappers, in a folder put first on
#            vantrel's PATH, that log each run's own elapsed time to a file
#            outside the working directory, then call the real tool. Same
#            devices as the plain pass.
# Prints figures only; nothing passes or fails on time. Needs root.
set -uo pipefail

if (($(id -u) != 0)); then
  echo "SKIP: needs root (network namespaces)"
  exit 0
fi
build=$(realpath "${1:?usage: identification_fleet.sh BUILD_DIR}")
bench=$build/bench/bench_identification
[[ -x $bench ]] || { echo "no $bench (build the bench_identification target)" >&2; exit 1; }
real_snmpwalk=$(command -v snmpwalk) || { echo "snmpwalk missing (Debian package snmp)" >&2; exit 1; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
simnet=$root/tests/simnet/simnet.sh
ns=vbid$$
tmp=$(mktemp -d /tmp/vantrel-bench-id.XXXXXX)
cleanup() {
  "$simnet" down "$ns" 2>/dev/null || true
  rm -rf -- "$tmp"
}
trap cleanup EXIT

eval "$("$simnet" up "$ns")" || exit 1

# One pass in working directory $1 (a bounded run) with the folders $PASS_PATH
# (if any) first on PATH; its output goes to $2.
PASS_PATH=
run_pass() {
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && PATH=$PASS_PATH$PATH "$simnet" exec "$ns" timeout 300 "$bench" "$SIMNET_PREFIX" "$@") >"$out" 2>&1
}
figure() { # NAME FILE: a value of the "figures:" line
  sed -n 's/^figures:.* '"$1"'=\([^ ]*\).*/\1/p' "$2"
}

# --- plain pass ------------------------------------------------------------
cp -a "$SIMNET_WORKDIR" "$tmp/plain"
run_pass "$tmp/plain" "$tmp/plain.out" || { cat "$tmp/plain.out" >&2; echo "plain pass failed" >&2; exit 1; }
alive=$(figure alive "$tmp/plain.out" | tr ',' ' ')
[[ -n $alive ]] || { cat "$tmp/plain.out" >&2; echo "the sweep found no device" >&2; exit 1; }

# --- timed pass ------------------------------------------------------------
log=$tmp/tool-times.log
: >"$log"
mkdir -p "$tmp/tools" "$tmp/wrappers"
cp -a "$SIMNET_WORKDIR" "$tmp/timed"
mv "$tmp/timed/starutil" "$tmp/tools/starutil"
# Each wrapper logs "NAME MICROSECONDS EXIT_CODE" for the real tool's run
# alone; the wrapper's own start is left to the difference.
# shellcheck disable=SC2016  # the wrapper's own expansions stay unexpanded here
write_wrapper() { # NAME REAL_TOOL
  {
    echo '#!/bin/bash'
    echo 't0=${EPOCHREALTIME//[!0-9]/}'
    printf '%q "$@"\n' "$2"
    echo 'rc=$?'
    echo 't1=${EPOCHREALTIME//[!0-9]/}'
    printf 'echo "%s $((t1 - t0)) $rc" >>%q\n' "$1" "$log"
    echo 'exit $rc'
  } >"$tmp/wrappers/$1"
  chmod 755 "$tmp/wrappers/$1"
}
write_wrapper snmpwalk "$real_snmpwalk"
write_wrapper starutil "$tmp/tools/starutil"
PASS_PATH=$tmp/wrappers:
# shellcheck disable=SC2086  # the octets are one word each
run_pass "$tmp/timed" "$tmp/timed.out" $alive || { cat "$tmp/timed.out" >&2; echo "timed pass failed" >&2; exit 1; }

# --- figures ---------------------------------------------------------------
echo "The pass (timed run) as the table will show it:"
sed -n '/^address/,/^$/p' "$tmp/timed.out"
awk -v devices="$(figure devices "$tmp/timed.out")" \
  -v queries="$(figure queries "$tmp/timed.out")" \
  -v total="$(figure total_ms "$tmp/timed.out")" \
  -v waited="$(figure wait_ms "$tmp/timed.out")" \
  -v plain_total="$(figure total_ms "$tmp/plain.out")" \
  -v plain_queries="$(figure queries "$tmp/plain.out")" \
  -v sweep="$(sed -n 's/^sweep (not in the pass): *\([0-9.]*\) ms/\1/p' "$tmp/plain.out")" '
  {
    t = $1 ($3 == 0 ? ", exit 0" : ", failed")
    n[t]++; us[t] += $2; all += $2; runs++
  }
  END {
    sum = all / 1000
    q = queries > 0 ? queries : 1
    printf "identification pass over the simulated fleet, mode 3\n"
    printf "  devices (from a real sweep of %.0f ms): %d, queries run: %d\n", sweep, devices, queries
    printf "  tool runs logged by the wrappers:       %d", runs
    if (runs != queries) printf "  (MISMATCH with the queries run)"
    printf "\n"
    printf "                                          total ms   per query ms\n"
    printf "  pass, wall time (wrapped tools)       %10.1f   %10.2f\n", total, total / q
    printf "  sum of the tools own times            %10.1f   %10.2f\n", sum, sum / q
    for (t in n)
      printf "    %-17s %3d runs           %10.1f   %10.2f\n", t, n[t], us[t] / 1000, us[t] / 1000 / n[t]
    printf "  difference (runner, shell, wrapper)   %10.1f   %10.2f\n", total - sum, (total - sum) / q
    printf "    of it outside run_and_wait          %10.1f   %10.2f\n", total - waited, (total - waited) / q
    pq = plain_queries > 0 ? plain_queries : 1
    printf "  pass, wall time (tools unwrapped)     %10.1f   %10.2f\n", plain_total, plain_total / pq
    printf "  unwrapped pass minus the tools sum    %10.1f   %10.2f\n", plain_total - sum, (plain_total - sum) / pq
  }' "$log"
