#!/usr/bin/env bash
# vantrel --report asks SNMP inside the process (--snmp library) with the same
# result as through snmpwalk (--snmp snmpwalk): three blocks of the big
# simulated network holding the hostile fleet (control bytes, quotes, a
# 3000-byte description, an empty one, none at all, error answers, an agent
# mute on its tables or hanging mid-chain, a slow one, raw MAC bytes, a radio
# without an agent that starutil answers, an alien) and an address past the
# last block, mode 3, each run from a fresh copy of the site. Compared: the JSON rows without their timing fields
# (rtt_ms, scanned_at, last_seen), the exit status, stderr, the alive lists
# and the starutil calls. A logging snmpwalk first on PATH shows the library
# run starts none; starutil is asked for the radios without an agent and not
# for the ordinary ones.
#   snmp_paths_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
command -v python3 >/dev/null || skip_test "needs python3 (its json reader)"
command -v nft >/dev/null || skip_test "needs nft (Debian package nftables)"

vantrel=$(realpath "${1:?path to vantrel}")
"$vantrel" --help 2>&1 | grep -q -- '--snmp' ||
  skip_test "this vantrel has no --snmp option (the SNMP walks inside the process are not built in)"

scratch=$(mktemp -d /tmp/vantrel-snmppaths.XXXXXX)
e2e_remove_on_exit "$scratch"
# e2e_simnet_up and e2e_cleanup work on the big network.
simnet=$root/tests/simnet/bignet.sh
e2e_simnet_up vsnmp$$ --blocks 3 --fleet "$root/tests/simnet/fleet_hostile.txt"
read -r -a prefixes <<<"$SIMNET_PREFIXES"
# Past the last block: no route, so stderr and the exit status (3) have
# something to tell.
unrouted=198.18.64.1
addresses=("${prefixes[0]}1" "${prefixes[1]}1" "$unrouted" "${prefixes[2]}1")

# snmpwalk as the tool finds it on PATH: logs its call, then runs the real one.
real_snmpwalk=$(command -v snmpwalk) || skip_test "needs snmpwalk (Debian package snmp)"
mkdir -p "$scratch/bin"
cat >"$scratch/bin/snmpwalk" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"\$SNMPWALK_LOG"
exec $real_snmpwalk "\$@"
EOF
chmod 755 "$scratch/bin/snmpwalk"

# run WAY: one report with --snmp WAY from a fresh copy of the site.
run() {
  local way=$1 site=$scratch/$1
  cp -a "$SIMNET_WORKDIR" "$site"
  : >"$site.snmpwalk.log"
  : >"$site.starutil.log"
  (cd "$site" && "$simnet" exec "$E2E_NS" env PATH="$scratch/bin:$PATH" SNMPWALK_LOG="$site.snmpwalk.log" \
    SIMNET_STARUTIL_LOG="$site.starutil.log" timeout 300 "$vantrel" --report "${addresses[@]}" \
    --mode 3 --format json --snmp "$way" </dev/null >"$site.out" 2>"$site.err")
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

for way in snmpwalk library; do
  started=$(date +%s%N)
  run "$way"
  echo "--snmp $way: $((($(date +%s%N) - started) / 1000000)) ms, exit status $(cat "$scratch/$way.status") (figures only)"
done

expect_eq "exit status through snmpwalk (a block could not be reached)" 3 "$(cat "$scratch/snmpwalk.status")"
expect_eq "exit status" "$(cat "$scratch/snmpwalk.status")" "$(cat "$scratch/library.status")"
grep -q "^vantrel: 198.18.64.0/24 could not be reached" "$scratch/snmpwalk.err" ||
  fail "the unreached block on stderr: $(cat "$scratch/snmpwalk.err")"
expect_eq "stderr" "$(cat "$scratch/snmpwalk.err")" "$(cat "$scratch/library.err")"
for p in "${prefixes[@]}"; do
  expect_eq "alive list of ${p}0/24" "$(cat "$scratch/snmpwalk/network/${p}txt" 2>&1)" \
    "$(cat "$scratch/library/network/${p}txt" 2>&1)"
done
untimed "$scratch/snmpwalk.out" >"$scratch/snmpwalk.rows" || fail "the JSON report through snmpwalk"
untimed "$scratch/library.out" >"$scratch/library.rows" || fail "the JSON report through the library"
rows=$(wc -l <"$scratch/snmpwalk.rows")
fleet_size=$(fleet_rows "$SIMNET_FLEET" | wc -l)
expect_eq "a row per radio of the three blocks" $((3 * fleet_size)) "$rows"
if ! diff "$scratch/snmpwalk.rows" "$scratch/library.rows" >"$scratch/rows.diff"; then
  fail "the JSON rows differ (< snmpwalk, > library):"
  head -c 6000 "$scratch/rows.diff"
fi

# Who was started.
[[ -s $scratch/snmpwalk.snmpwalk.log ]] || fail "--snmp snmpwalk started no snmpwalk"
[[ -s $scratch/library.snmpwalk.log ]] &&
  fail "--snmp library started snmpwalk: $(head -3 "$scratch/library.snmpwalk.log")"
expect_eq "the same starutil calls both ways" "$(sort "$scratch/snmpwalk.starutil.log")" \
  "$(sort "$scratch/library.starutil.log")"
sysinfo_of() { sed -n "s/^starutil '\([0-9.]*\)' .*'-sysinfo'$/\1/p" "$1" | sort -u; }
asked=$(sysinfo_of "$scratch/library.starutil.log")
while IFS=$'\t' read -r octet flags descr _; do
  for p in "${prefixes[@]}"; do
    if ! fleet_has_flag "$flags" snmpd; then
      grep -qxF "$p$octet" <<<"$asked" || fail "starutil was not asked for $p$octet (no agent)"
    elif [[ $flags == snmpd && $descr == StarOS* ]]; then
      # An ordinary agent that names itself needs no starutil.
      grep -qxF "$p$octet" <<<"$asked" && fail "starutil was asked for $p$octet, which has an agent"
    fi
  done
done < <(fleet_rows "$SIMNET_FLEET")

e2e_finish PASS
