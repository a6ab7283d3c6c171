#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The simulated radio network answers exactly as its fleet file promises: a real
# ping finds the fleet's addresses and no other, the exact snmpwalk command lines
# of the identification, management and extended queries print the intended
# values, the starutil stand-in answers and logs every call, and `down` leaves
# nothing behind.
#   interrogation_simnet_test.sh [VANTREL [BUILD_DIR]]   (arguments unused)
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root

ns=vsimnet$$
e2e_simnet_up "$ns"
in_ns() { "$simnet" exec "$ns" "$@"; }
walk() { in_ns snmpwalk -v 2c -Ov -Oq -c ovalin "$1" "$2" 2>&1; }

# --- A real ping over the whole block finds exactly the fleet ----------------
fleet_addresses=$(fleet_rows "$SIMNET_FLEET" | cut -f1 | sort -n | sed "s/^/$SIMNET_PREFIX/")
alive=$(in_ns fping -a -r 0 -t 300 -g "${SIMNET_PREFIX}0/24" 2>/dev/null | sort -t. -k4 -n)
expect_eq "fping finds the fleet" "$fleet_addresses" "$alive"

# --- The SNMP query lines print what the tool's reader needs ------------------
# sysDescr comes quoted; a six-byte MAC prints as quoted hex pairs with a
# trailing blank; integers print bare; the extended table lists its ten columns
# one after the other, CARDS values each.
hex_pairs() { # 000D8B1A0001 -> "00 0D 8B 1A 00 01 "
  local mac=${1^^} out='' i
  for ((i = 0; i < 12; i += 2)); do out+="${mac:i:2} "; done
  printf '"%s"' "$out"
}
while IFS=$'\t' read -r octet flags descr mgmt ext _starutil _cbq _shows; do
  addr=$SIMNET_PREFIX$octet
  if ! fleet_has_flag "$flags" snmpd; then
    expect_eq "$addr has no agent" "Timeout: No Response from $addr" "$(walk "$addr" 1.3.6.1.2.1.1.1)"
    continue
  fi
  if [[ $descr == @none ]]; then
    expect_eq "$addr sysDescr" "No Such Instance currently exists at this OID" \
      "$(walk "$addr" 1.3.6.1.2.1.1.1)"
  else
    expect_eq "$addr sysDescr" "\"$descr\"" "$(walk "$addr" 1.3.6.1.2.1.1.1)"
  fi
  if [[ $mgmt == - ]]; then
    expect_eq "$addr has no management table" "No Such Object available on this agent at this OID" \
      "$(walk "$addr" 1.3.6.1.3.16313.1.25.2.1)"
    continue
  fi
  read -r mac cards q sig nse <<<"$mgmt"
  if [[ $mac == wpci* ]]; then shown_mac="\"$mac\""; else shown_mac=$(hex_pairs "$mac"); fi
  expect_eq "$addr management table" "$(printf '%s\n' 1 "$shown_mac" "$cards" "$q" "$sig" "$nse")" \
    "$(walk "$addr" 1.3.6.1.3.16313.1.25.2.1)"
  [[ $ext == - ]] && continue
  read -r db rx tx <<<"$ext"
  mapfile -t values < <(walk "$addr" 1.3.6.1.3.16313.1.25.2.2)
  expect_eq "$addr extended table size" $((10 * cards)) "${#values[@]}"
  expect_eq "$addr extended dB RX TX (fields 8c 9c 10c)" "$db $rx $tx" \
    "${values[8 * cards - 1]-} ${values[9 * cards - 1]-} ${values[10 * cards - 1]-}"
done < <(fleet_rows "$SIMNET_FLEET")

# A wrong community gets no answer, as on a real agent.
expect_eq "wrong community" "Timeout: No Response from ${SIMNET_PREFIX}1" \
  "$(in_ns snmpwalk -v 2c -Ov -Oq -c public "${SIMNET_PREFIX}1" 1.3.6.1.2.1.1.1 2>&1)"

# --- The starutil stand-in ----------------------------------------------------
cd "$SIMNET_WORKDIR" || exit 1
expect_eq "sysinfo, normal answer" \
  "$(printf '%s\n' "Connected to ${SIMNET_PREFIX}5" "StarOS 2.4.8 build 3120 legacy [X86-CPE]")" \
  "$(./starutil "${SIMNET_PREFIX}5" simpass -sysinfo)"
expect_eq "sysinfo, empty password (two arguments)" \
  "$(printf '%s\n' "Connected to ${SIMNET_PREFIX}5" "StarOS 2.4.8 build 3120 legacy [X86-CPE]")" \
  "$(./starutil "${SIMNET_PREFIX}5" -sysinfo)"
expect_eq "sysinfo, old firmware" "Server reported an error: unknown command -sysinfo" \
  "$(./starutil "${SIMNET_PREFIX}6" simpass -sysinfo)"
expect_eq "sysinfo, unreachable" "Unable to talk with server" "$(./starutil "${SIMNET_PREFIX}7" simpass -sysinfo)"
expect_eq "sysinfo, silent device" "" "$(./starutil "${SIMNET_PREFIX}12" simpass -sysinfo)"
expect_eq "sysinfo, address outside the fleet" "Unable to talk with server" \
  "$(./starutil "${SIMNET_PREFIX}99" simpass -sysinfo)"
mkdir -p tmp
./starutil "${SIMNET_PREFIX}10" simpass -dscr cbq "tmp/${SIMNET_PREFIX}10.cbq.txt" >null
expect_eq "CBQ download" "cbq-rate 768k, burst 32k" "$(head -n1 "tmp/${SIMNET_PREFIX}10.cbq.txt")"
rm -rf tmp null
# shellcheck disable=SC2016 # the password is meant to hold these literally
odd='p$(touch canary)w;x `touch canary` "q" '\''y'\'' z'
out=$(./starutil.exe "${SIMNET_PREFIX}1" "$odd" -reboot 2>&1)
expect_eq "reboot answer (no password in it)" "Reboot command sent to ${SIMNET_PREFIX}1" "$out"
[[ -e canary ]] && fail "a password ran a command"
expect_eq "calls logged, one argument each" \
  "$(printf '%s\n' \
    "starutil '${SIMNET_PREFIX}5' 'simpass' '-sysinfo'" \
    "starutil '${SIMNET_PREFIX}5' '-sysinfo'" \
    "starutil '${SIMNET_PREFIX}6' 'simpass' '-sysinfo'" \
    "starutil '${SIMNET_PREFIX}7' 'simpass' '-sysinfo'" \
    "starutil '${SIMNET_PREFIX}12' 'simpass' '-sysinfo'" \
    "starutil '${SIMNET_PREFIX}99' 'simpass' '-sysinfo'" \
    "starutil '${SIMNET_PREFIX}10' 'simpass' '-dscr' 'cbq' 'tmp/${SIMNET_PREFIX}10.cbq.txt'" \
    "starutil.exe '${SIMNET_PREFIX}1' 'p\$(touch canary)w;x \`touch canary\` \"q\" '\\''y'\\'' z' '-reboot'")" \
  "$(cat "$SIMNET_STARUTIL_LOG")"
eval "set -- $(tail -n1 "$SIMNET_STARUTIL_LOG" | cut -d' ' -f2-)"
expect_eq "a logged call reads back as its arguments" "$odd" "$2"
grep -rlF simpass --exclude=vantrel.ini . && fail "the password is in a file of the working directory"
cd / || exit 1

# --- up again replaces the network; down leaves nothing -----------------------
pids_before=$(cut -d' ' -f1 "$SIMNET_DIR/pids")
if ! "$simnet" up "$ns" >/dev/null 2>&1; then fail "second up"; fi
for pid in $pids_before; do
  [[ -e /proc/$pid ]] && fail "second up left the old agent $pid running"
done
pids=$(cut -d' ' -f1 "$SIMNET_DIR/pids")
"$simnet" down "$ns"
ip netns list | awk '{print $1}' | grep -qx "$ns" && fail "namespace still there after down"
for pid in $pids; do
  [[ -e /proc/$pid ]] && fail "agent $pid still running after down"
done
[[ -e $SIMNET_DIR ]] && fail "state folder still there after down"

e2e_finish "PASS: simulated network" "check(s) failed"
