#!/usr/bin/env bash
# vantrel --report over 1, 4, 16 and 64 simulated /24 blocks side by side
# (tests/simnet/bignet.sh: each block 254 radios, 1 in 6 without an SNMP
# agent, answered by the starutil stand-in), once asking SNMP through the
# library (--snmp library) and once through snmpwalk (--snmp snmpwalk), with
# Net-SNMP's default time-out and retries, in mode 1 (and mode 3 for 1 and 64
# blocks). For each run, in one table:
#   - the wall time and its ratio to one block;
#   - vantrel's own CPU time (user+sys) and its tools' CPU time (snmpwalk,
#     sh, starutil and whatever they started) apart;
#   - vantrel's peak resident memory (VmHWM) and peak thread count;
#   - the processes it started: snmpwalk runs (a wrapper first on PATH logs
#     each one, then runs the real snmpwalk) and starutil runs (the
#     stand-in's log);
#   - the rows of the report and whether both SNMP paths gave the same rows
#     (JSON without rtt_ms, scanned_at and last_seen).
# And for one block its floor: the paced sweep (254 x 15 ms), then its
# slowest chain after the sweep (the walk of a radio without an agent, then
# starutil, timed alone). One block, the measure of the ratios, runs three
# times and the run of the median wall time counts. Each figure stands beside its goal; figures only,
# nothing passes or fails on time. Needs root (network namespaces): without
# it prints SKIP. The network is brought up once with 64 blocks, in its own
# namespace; each run asks its first N blocks, inside that namespace.
#   bench/report_fleet.sh BUILD_DIR [--quick]
# --quick leaves mode 3 out. VANTREL_BENCH_COUNTS (default "1 4 16 64")
# chooses other block counts, rising, from 1; mode 3 runs the first and the
# last. VANTREL_BENCH_NETWORK names another network script with bignet.sh's
# interface.
set -uo pipefail

if (($(id -u) != 0)); then
  echo "SKIP: needs root (network namespaces)"
  exit 0
fi
build=$(realpath "${1:?usage: report_fleet.sh BUILD_DIR [--quick]}")
quick=${2-}
vantrel=$build/src/vantrel
[[ -x $vantrel ]] || { echo "no $vantrel" >&2; exit 1; }
command -v python3 >/dev/null || { echo "SKIP: needs python3"; exit 0; }
real_snmpwalk=$(command -v snmpwalk) || { echo "snmpwalk missing (Debian package snmp)" >&2; exit 1; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
runner=$here/measure_run.py
bignet=${VANTREL_BENCH_NETWORK:-$root/tests/simnet/bignet.sh}
[[ -x $bignet ]] || { echo "no $bignet (the scalable simulated network)" >&2; exit 1; }

readonly sweep_floor_ms=$((254 * 15))
read -r -a counts <<<"${VANTREL_BENCH_COUNTS:-1 4 16 64}"
for count in "${counts[@]}"; do
  if [[ ! $count =~ ^[1-9][0-9]?$ ]] || ((count > 64)); then
    echo "block counts are 1 to 64, not $count" >&2
    exit 1
  fi
done
[[ ${counts[0]} == 1 ]] || { echo "the block counts start with 1" >&2; exit 1; }
max_blocks=${counts[-1]}
modes=(1 3)
[[ $quick == --quick ]] && modes=(1)

# The SNMP paths this build has: the option exists only from the build that
# asks SNMP inside the process on.
if "$vantrel" --help 2>&1 | grep -q -- --snmp; then
  paths=(library snmpwalk)
else
  paths=(snmpwalk)
  echo "note: this vantrel has no --snmp option; only the snmpwalk path is measured"
fi

tmp=$(mktemp -d /tmp/vantrel-bench-fleet.XXXXXX)
ns=vbrf$$
cleanup() {
  "$bignet" down "$ns" >/dev/null 2>&1 || true
  rm -rf -- "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ms() { echo $(($(date +%s%N) / 1000000)); }

echo "bringing up $max_blocks blocks..."
start=$(now_ms)
exports=$("$bignet" up "$ns" --blocks "$max_blocks") || { echo "the network did not come up" >&2; exit 1; }
eval "$exports"
echo "network up in $((($(now_ms) - start) / 1000)) s"
read -r -a prefixes <<<"$SIMNET_PREFIXES"
((${#prefixes[@]} >= max_blocks)) || { echo "the network has ${#prefixes[@]} blocks, not $max_blocks" >&2; exit 1; }
conf=${SIMNET_SNMPCONF_DEFAULTS:?the network gives no conf folder with Net-SNMP defaults}

# The fleet of each block (without a fleet file named, the network's
# default): its radios, those without an agent, the first of them.
# shellcheck source=../tests/simnet/fleet.sh
. "$root/tests/simnet/fleet.sh"
fleet=${SIMNET_FLEET-}
if [[ -z $fleet ]]; then
  fleet=$tmp/fleet.txt
  fleet_write_full_block "$fleet"
fi
radios_per_block=0 agentless_per_block=0 agentless=
while IFS=$'\t' read -r octet flags _; do
  radios_per_block=$((radios_per_block + 1))
  fleet_has_flag "$flags" snmpd && continue
  agentless_per_block=$((agentless_per_block + 1))
  [[ -n $agentless ]] || agentless=$octet
done < <(fleet_rows "$fleet")
[[ -n $agentless ]] || { echo "the fleet has no radio without an agent" >&2; exit 1; }

# snmpwalk as vantrel's children find it: one line in the run's log, then
# the real one.
mkdir -p "$tmp/wrap"
# shellcheck disable=SC2016 # the wrapper's own expansions stay unexpanded here
{
  echo '#!/bin/sh'
  echo 'echo "$*" >>"$VANTREL_BENCH_SNMPWALK_LOG"'
  printf 'exec %q "$@"\n' "$real_snmpwalk"
} >"$tmp/wrap/snmpwalk"
chmod 755 "$tmp/wrap/snmpwalk"

in_namespace() { "$bignet" exec "$ns" env PATH="$tmp/wrap:$PATH" SNMPCONFPATH="$conf" "$@"; }

# The slowest chain of a block, alone: the walk of a radio without an agent,
# then starutil for it.
slowest_chain_ms() {
  local start
  start=$(now_ms)
  (cd "$SIMNET_WORKDIR" && in_namespace env SIMNET_STARUTIL_LOG=/dev/null VANTREL_BENCH_SNMPWALK_LOG=/dev/null \
    timeout 120 sh -c "snmpwalk -v 2c -Ov -Oq -c ovalin ${prefixes[0]}$agentless 1.3.6.1.2.1.1.1 >/dev/null 2>&1;
      ./starutil ${prefixes[0]}$agentless simpass -sysinfo >/dev/null 2>&1")
  echo $(($(now_ms) - start))
}

# The CPU time (clock ticks) the processes of the network itself (its SNMP
# responder) have used so far.
network_cpu_ticks() {
  local pid rest total=0
  local -a f
  for pid in $(ip netns pids "$ns" 2>/dev/null); do
    rest=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    read -r -a f <<<"$rest"
    ((${#f[@]} > 12)) && total=$((total + f[11] + f[12]))
  done
  echo "$total"
}
clock_ticks=$(getconf CLK_TCK)

# One report of the first $3 blocks from a fresh copy of the site; its
# figures go to $tmp/$4.fig, its report to $tmp/$4.json.
run_report() { # mode path count tag
  local mode=$1 path=$2 count=$3 tag=$4 site=$tmp/site b
  local -a addresses=() options=()
  for ((b = 0; b < count; b++)); do addresses+=("${prefixes[b]}1"); done
  ((${#paths[@]} > 1)) && options=(--snmp "$path")
  rm -rf -- "$site"
  cp -a "$SIMNET_WORKDIR" "$site"
  : >"$tmp/$tag.walks"
  : >"$tmp/$tag.starutil"
  local before
  before=$(network_cpu_ticks)
  (cd "$site" && in_namespace env SIMNET_STARUTIL_LOG="$tmp/$tag.starutil" VANTREL_BENCH_SNMPWALK_LOG="$tmp/$tag.walks" \
    python3 "$runner" --timeout 600 --stdout "$tmp/$tag.json" --stderr "$tmp/$tag.err" -- \
    "$vantrel" --report "${addresses[@]}" --mode "$mode" --format json "${options[@]}") >"$tmp/$tag.fig"
  echo "network_cpu_ms=$((($(network_cpu_ticks) - before) * 1000 / clock_ticks))" >>"$tmp/$tag.fig"
  local status
  [[ $(figure last_sample "$tag") == exited ]] || echo "mode $mode $path $count blocks: vantrel's own CPU is the one of its last sample before the end" >&2
  status=$(figure status "$tag" none)
  [[ $status == 0 ]] || echo "mode $mode $path $count blocks: status $status: $(head -c 300 "$tmp/$tag.err")" >&2
}

# A figure of a run's line; $3 (default 0) when the run left none.
figure() { # name tag [default]
  local value
  value=$(sed -n 's/.*\<'"$1"'=\([^ ]*\).*/\1/p' "$tmp/$2.fig")
  printf '%s' "${value:-${3-0}}"
}

# One block, the measure of every ratio, three times: the run of the median
# wall time is the one kept.
run_median() { # mode path tag
  local run file
  local -a by_wall=()
  for run in 1 2 3; do
    run_report "$1" "$2" 1 "$3.$run"
    by_wall+=("$(figure wall_ms "$3.$run") $run")
  done
  run=$(printf '%s\n' "${by_wall[@]}" | sort -n | sed -n '2s/.* //p')
  for file in "$tmp/$3.$run".*; do mv -- "$file" "$tmp/$3.${file##*.}"; done
}

# The report's rows without the fields that change from run to run.
untimed_rows() {
  python3 -c '
import json, sys
try:
    rows = json.load(open(sys.argv[1]))
except (OSError, ValueError):
    sys.exit(1)
for row in rows:
    for key in ("rtt_ms", "scanned_at", "last_seen"):
        row.pop(key, None)
    print(json.dumps(row, sort_keys=True))' "$1"
}

# "VALUE [GOAL met]" or "VALUE [GOAL MISSED]"; VALUE alone without a goal.
with_goal() { # value op limit (op: le or eq; empty: no goal)
  local value=$1 op=${2-} limit=${3-}
  if [[ -z $op ]]; then
    printf '%s' "$value"
    return
  fi
  awk -v v="$value" -v op="$op" -v l="$limit" 'BEGIN {
    met = (op == "le") ? (v + 0 <= l + 0) : (v + 0 == l + 0)
    printf "%s [%s%s %s]", v, (op == "le") ? "<=" : "=", l, met ? "met" : "MISSED"
  }'
}

chain=$(slowest_chain_ms)
floor=$((sweep_floor_ms + chain))

declare -A same rows_of
for mode in "${modes[@]}"; do
  mode_counts=("${counts[@]}")
  ((mode == 3)) && mode_counts=(1 "$max_blocks")
  ((mode == 3 && max_blocks == 1)) && mode_counts=(1)
  for count in "${mode_counts[@]}"; do
    for path in "${paths[@]}"; do
      echo "running mode $mode, $path, $count blocks..." >&2
      if ((count == 1)); then
        run_median "$mode" "$path" "m$mode-$path-1"
      else
        run_report "$mode" "$path" "$count" "m$mode-$path-$count"
      fi
      if untimed_rows "$tmp/m$mode-$path-$count.json" >"$tmp/m$mode-$path-$count.rows"; then
        rows_of[$mode-$path-$count]=$(wc -l <"$tmp/m$mode-$path-$count.rows")
      else
        rows_of[$mode-$path-$count]=none
      fi
    done
    if ((${#paths[@]} > 1)); then
      a=$tmp/m$mode-${paths[0]}-$count.rows b=$tmp/m$mode-${paths[1]}-$count.rows
      if [[ ${rows_of[$mode-${paths[0]}-$count]} != none ]] && diff -q "$a" "$b" >/dev/null; then
        same[$mode-$count]=yes
      else
        same[$mode-$count]="NO ($(diff "$a" "$b" | grep -c '^[<>]') lines differ)"
        echo "mode $mode, $count blocks: rows that differ between the SNMP paths:" >&2
        diff "$a" "$b" | grep '^[<>]' | head -6 >&2
      fi
    else
      same[$mode-$count]=n/a
    fi
  done
done

echo
echo "vantrel --report, mode $(IFS=/; echo "${modes[*]}"), Net-SNMP's default time-out and retries, $radios_per_block radios a block"
echo "($agentless_per_block without an agent), the blocks side by side; this machine: $(nproc) CPUs"
# One line of the table.
table_line() {
  printf '%-4s %-8s %6s %7s %-19s %-17s %7s %7s %-19s %7s %-11s %-19s %6s %-4s %s\n' "$@"
}
table_line mode snmp blocks "wall s" "x 1 block" "own CPU s" "tools s" "net s" "peak RSS MB" threads snmpwalk \
  starutil rows exit "same rows"
for mode in "${modes[@]}"; do
  mode_counts=("${counts[@]}")
  ((mode == 3)) && mode_counts=(1 "$max_blocks")
  ((mode == 3 && max_blocks == 1)) && mode_counts=(1)
  for path in "${paths[@]}"; do
    one=$(figure wall_ms "m$mode-$path-1")
    for count in "${mode_counts[@]}"; do
      tag=m$mode-$path-$count
      wall=$(figure wall_ms "$tag")
      ratio=$(awk -v w="$wall" -v o="$one" 'BEGIN { printf "%.2f", (o > 0 ? w / o : 0) }')
      ratio_goal=()
      ((count == 16)) && ratio_goal=(le 1.3)
      ((count == 64)) && ratio_goal=(le 2)
      own=$(awk -v c="$(figure own_cpu_ms "$tag")" 'BEGIN { printf "%.2f", c / 1000 }')
      own_goal=()
      [[ $count == 64 && $path == library ]] && own_goal=(le 2)
      tools=$(awk -v c="$(figure tools_cpu_ms "$tag")" 'BEGIN { printf "%.2f", c / 1000 }')
      rss=$(awk -v k="$(figure peak_rss_kb "$tag")" 'BEGIN { printf "%.1f", k / 1024 }')
      rss_goal=()
      ((count == 64)) && rss_goal=(le 64)
      walks=$(wc -l <"$tmp/$tag.walks")
      walks_goal=()
      [[ $path == library ]] && walks_goal=(eq 0)
      starutils=$(wc -l <"$tmp/$tag.starutil")
      starutil_goal=()
      [[ $path == library ]] && starutil_goal=(eq $((agentless_per_block * count)))
      table_line "$mode" "$path" "$count" "$(awk -v w="$wall" 'BEGIN { printf "%.2f", w / 1000 }')" \
        "$(with_goal "$ratio" "${ratio_goal[@]}")" "$(with_goal "$own" "${own_goal[@]}")" "$tools" \
        "$(awk -v c="$(figure network_cpu_ms "$tag")" 'BEGIN { printf "%.2f", c / 1000 }')" \
        "$(with_goal "$rss" "${rss_goal[@]}")" \
        "$(figure peak_threads "$tag")" "$(with_goal "$walks" "${walks_goal[@]}")" \
        "$(with_goal "$starutils" "${starutil_goal[@]}")" "${rows_of[$mode-$path-$count]}" "$(figure status "$tag" none)" \
        "${same[$mode-$count]}"
    done
  done
done

echo
echo "floor of one block: the paced sweep $sweep_floor_ms ms (254 x 15 ms) + its slowest chain after it $chain ms"
echo "  (the walk of a radio without an agent with Net-SNMP's defaults, then starutil, timed alone) = $floor ms"
for mode in "${modes[@]}"; do
  for path in "${paths[@]}"; do
    wall=$(figure wall_ms "m$mode-$path-1")
    awk -v m="$mode" -v p="$path" -v w="$wall" -v f="$floor" -v s="$sweep_floor_ms" -v c="$chain" 'BEGIN {
      r = sprintf("%.2f", w / f)
      printf "mode %s %-8s one block %6d ms / floor = %s [<=1.1 %s]; after the sweep %d ms / slowest chain = %.2f\n",
        m, p, w, r, (r + 0 <= 1.1) ? "met" : "MISSED", w - s, (w - s) / c
    }'
  done
done
echo
echo "own CPU: vantrel's utime+stime from /proc/PID/stat, read when it has ended but is not yet reaped (exact);"
echo "tools: the CPU of every descendant (wait4's total, and the orphans', less vantrel's own part);"
echo "peak RSS: VmHWM (the kernel's own peak) from /proc/PID/status every 20 ms, the last sample before the end"
echo "close enough (at most 20 ms missed); threads: the most of those samples. snmpwalk: the runs of a"
echo "logging wrapper first on PATH; starutil: the stand-in's log lines; net: the CPU time of the simulated"
echo "network's own processes (its SNMP responder) during the run. One block: the run of the median wall time of 3."
