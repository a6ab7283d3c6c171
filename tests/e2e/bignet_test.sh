#!/usr/bin/env bash
# The big simulated network (tests/simnet/bignet.sh) answers as its fleet
# promises on all 64 blocks, and its one SNMP responder serves what simnet.sh's
# snmpd agents serve for the same fleet lines: real fping and snmpwalk inside
# the namespace; a silent radio, a radio without an agent, a wrong community
# and an address past the last block get no answer; the reply leaves from the
# address asked; the hostile values of fleet_hostile.txt arrive byte for byte;
# `down` leaves nothing behind. Prints the bring-up time and the responder's
# idle CPU (figures only).
#   bignet_test.sh [VANTREL [BUILD_DIR]]   (arguments unused)
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
command -v nft >/dev/null || skip_test "needs nft (Debian package nftables)"
command -v snmpd >/dev/null || skip_test "needs snmpd (the old harness compared with)"

old_simnet=$simnet
bignet=$root/tests/simnet/bignet.sh
old_ns=vbigold$$
trap '"$old_simnet" down "$old_ns" >/dev/null 2>&1; e2e_cleanup' EXIT
# e2e_simnet_up, e2e_cleanup and e2e_start work on the big network from here.
simnet=$bignet
fleet=$root/tests/simnet/fleet.txt

started=$(date +%s%N)
e2e_simnet_up vbig$$ --blocks 64 --fleet "$fleet"
ended=$(date +%s%N)
echo "64 blocks up in $(((ended - started) / 1000000)) ms (figure only)"
in_ns() { "$bignet" exec "$E2E_NS" "$@"; }
read -r -a prefixes <<<"$SIMNET_PREFIXES"
expect_eq "64 blocks" 64 "${#prefixes[@]}"
expect_eq "the last block" 198.18.63. "${prefixes[63]}"
# sysDescr and one walk of both radio tables, with the object names and types.
walk() { in_ns snmpwalk -v 2c -c "${3:-ovalin}" "$1" "$2" 2>&1; }

# --- Echo: the fleet in every block, nothing else ---------------------------
fleet_octets=$(fleet_rows "$fleet" | cut -f1 | sort -n)
for b in 198.18.0. 198.18.63.; do
  alive=$(in_ns fping -a -r 0 -t 300 -g "${b}0/24" 2>/dev/null | sed 's/.*\.//' | sort -n)
  expect_eq "fping over ${b}0/24 finds the fleet" "$fleet_octets" "$alive"
done
silent=198.18.63.13
fleet_rows "$fleet" | cut -f1 | grep -qx 13 && fail "octet 13 is in the fleet: choose another silent one"
in_ns fping -q -r 0 -t 300 "$silent" 2>/dev/null && fail "the silent $silent answers echo"
in_ns fping -q -r 0 -t 300 198.18.64.1 2>/dev/null && fail "198.18.64.1, past the last block, answers echo"
in_ns fping -q -r 0 -t 300 198.18.63.1 2>/dev/null || fail "198.18.63.1 does not answer echo"

# --- SNMP: the fleet's answers, and none where there is no agent -------------
expect_eq "sysDescr of 198.18.63.1" '"StarOS 3.6.2 build 4410 ap-core [XSCALE-AP]"' \
  "$(in_ns snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.63.1 1.3.6.1.2.1.1.1 2>&1)"
expect_eq "198.18.63.5 has no agent" "Timeout: No Response from 198.18.63.5" \
  "$(in_ns snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.63.5 1.3.6.1.2.1.1.1 2>&1)"
expect_eq "a wrong community gets no answer" "Timeout: No Response from 198.18.63.1" \
  "$(in_ns snmpwalk -v 2c -Ov -Oq -c public 198.18.63.1 1.3.6.1.2.1.1.1 2>&1)"
expect_eq "v1 asks too" '"StarOS 3.6.2 build 4410 ap-core [XSCALE-AP]"' \
  "$(in_ns snmpget -v 1 -Ov -Oq -c ovalin 198.18.40.1 1.3.6.1.2.1.1.1.0 2>&1)"
expect_eq "a bulk walk ends where a plain walk does" "$(walk 198.18.7.3 1.3.6.1.3.16313)" \
  "$(in_ns snmpbulkwalk -v 2c -Cr7 -c ovalin 198.18.7.3 1.3.6.1.3.16313 2>&1)"

# The answer comes from the radio's address: a socket connected to it takes
# no datagram from any other.
from_radio=$(in_ns python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(2)
s.connect(("198.18.33.20", 161))
# GetRequest sysDescr.0, community ovalin, request id 0x1234
oid = bytes([0x2B, 6, 1, 2, 1, 1, 1, 0])
vb = bytes([0x30, len(oid) + 4, 0x06, len(oid)]) + oid + bytes([0x05, 0])
vbl = bytes([0x30, len(vb)]) + vb
body = bytes([2, 2, 0x12, 0x34, 2, 1, 0, 2, 1, 0]) + vbl
pdu = bytes([0xA0, len(body)]) + body
msg = bytes([2, 1, 1, 4, 6]) + b"ovalin" + pdu
s.send(bytes([0x30, len(msg)]) + msg)
data, peer = s.recvfrom(65535)
print(peer[0], b"StarOS 3.6.3" in data)' 2>&1)
expect_eq "the reply's source" "198.18.33.20 True" "$from_radio"

# --- Faithful to the old harness: the same fleet line, the same walk ---------
if ! old_exports=$("$old_simnet" up "$old_ns" --fleet "$fleet"); then
  fail "simnet up"
else
  old_prefix=$(sed -n "s/^export SIMNET_PREFIX=//p" <<<"$old_exports")
  old_walk() { "$old_simnet" exec "$old_ns" snmpwalk -v 2c -c ovalin "$1" "$2" 2>&1; }
  compared=0
  while IFS=$'\t' read -r octet flags _; do
    fleet_has_flag "$flags" snmpd || continue
    for oid in 1.3.6.1.2.1.1.1 1.3.6.1.3.16313.1.25.2.1 1.3.6.1.3.16313.1.25.2.2; do
      expect_eq "octet $octet: walk of $oid as simnet.sh serves it" \
        "$(old_walk "$old_prefix$octet" "$oid")" "$(walk "198.18.63.$octet" "$oid")"
    done
    expect_eq "octet $octet: sysName.0" \
      "$("$old_simnet" exec "$old_ns" snmpget -v 2c -Ov -c ovalin "$old_prefix$octet" 1.3.6.1.2.1.1.5.0 2>&1)" \
      "$(in_ns snmpget -v 2c -Ov -c ovalin "198.18.63.$octet" 1.3.6.1.2.1.1.5.0 2>&1)"
    compared=$((compared + 1))
  done < <(fleet_rows "$fleet")
  ((compared >= 10)) || fail "only $compared agent lines compared"
  "$old_simnet" down "$old_ns"
fi

# --- The starutil stand-in answers every block, by last octet ----------------
expect_eq "starutil -sysinfo of a radio without an agent in block 63" \
  "Connected to 198.18.63.5"$'\n'"StarOS 2.4.8 build 3120 legacy [X86-CPE]" \
  "$(cd "$SIMNET_WORKDIR" && ./starutil 198.18.63.5 simpass -sysinfo)"
expect_eq "starutil past the last block" "Unable to talk with server" \
  "$(cd "$SIMNET_WORKDIR" && ./starutil 198.18.64.5 simpass -sysinfo)"
grep -qxF "starutil '198.18.63.5' 'simpass' '-sysinfo'" "$SIMNET_STARUTIL_LOG" || fail "starutil did not log its call"

# --- Idle: the one responder, no CPU to speak of ------------------------------
responder=$(cut -d' ' -f1 "$SIMNET_DIR/pids")
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
before=$(cpu_ticks "$responder")
sleep 2
echo "responder idle CPU: $(($(cpu_ticks "$responder") - before)) ticks in 2 s (figure only)"

# --- Hostile answers arrive byte for byte --------------------------------------
hostile=vbigh$$
hex_of() { od -An -tx1 -v | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
bytes_seen() { # address: the sysDescr.0 octets the agent sent, as hex
  "$bignet" exec "$hostile" snmpget -v 2c -Ox -Ov -c ovalin "$1" 1.3.6.1.2.1.1.1.0 2>&1 |
    sed 's/^Hex-STRING: //; s/^STRING: //' | tr -d '"\n' | tr 'A-F' 'a-f' | tr -s ' ' | sed 's/^ //; s/ $//'
}
if ! "$bignet" up "$hostile" --blocks 2 --fleet "$root/tests/simnet/fleet_hostile.txt" >/dev/null; then
  fail "bignet up with the hostile fleet"
else
  expect_eq "control bytes, quotes and a backslash" \
    "$(printf 'StarOS 3.6.2 \033[31mred\033[0m "quoted" '"'single'"' back\\slash [MIPS-CPE]' | hex_of)" \
    "$(bytes_seen 198.18.1.2)"
  expect_eq "CR, LF, NUL, DEL, CSI" \
    "$(printf 'StarOS 3.6.2 build\r4410\nline\000nul\177del\233csi\007 [MIPS-CPE]' | hex_of)" \
    "$(bytes_seen 198.18.1.3)"
  long=$("$bignet" exec "$hostile" snmpget -v 2c -Ov -Oq -c ovalin 198.18.1.4 1.3.6.1.2.1.1.1.0 2>&1 | tr -d '"')
  expect_eq "a 3000-byte sysDescr" 3000 "${#long}"
  expect_eq "an empty sysDescr" '""' \
    "$("$bignet" exec "$hostile" snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.1.5 1.3.6.1.2.1.1.1 2>&1)"
  expect_eq "no sysDescr instance" "No Such Instance currently exists at this OID" \
    "$("$bignet" exec "$hostile" snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.1.6 1.3.6.1.2.1.1.1 2>&1)"
  answer=$("$bignet" exec "$hostile" snmpget -v 2c -c ovalin 198.18.1.7 1.3.6.1.2.1.1.1.0 2>&1)
  [[ $answer == *"Reason: (genError)"* ]] || fail "err=genErr answers without its error: $answer"
  expect_eq "mute: the description answers" '"StarOS 3.6.2 build 4410 cpe [MIPS-CPE]"' \
    "$("$bignet" exec "$hostile" snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.1.8 1.3.6.1.2.1.1.1 2>&1)"
  expect_eq "mute: the management walk times out" "Timeout: No Response from 198.18.1.8" \
    "$("$bignet" exec "$hostile" snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.1.8 1.3.6.1.3.16313.1.25.2.1 2>&1)"
  answer=$("$bignet" exec "$hostile" snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.1.14 1.3.6.1.3.16313.1.25.2 2>&1 >/dev/null)
  expect_eq "hang=OID: the walk times out" "Timeout: No Response from 198.18.1.14" "$answer"
  expect_eq "hang=OID: after the table before OID" "$(printf '1\n"00 0D 8B 1A 00 0E "\n1\n55\n-79\n-96')" \
    "$("$bignet" exec "$hostile" snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.1.14 1.3.6.1.3.16313.1.25.2 2>/dev/null)"
  expect_eq "raw MAC bytes" '"1B 5B 32 4A 0D 0A 41 "' \
    "$("$bignet" exec "$hostile" snmpget -v 2c -Ov -Oq -c ovalin 198.18.1.11 1.3.6.1.3.16313.1.25.2.1.2.0 2>&1)"
  slow_started=$(date +%s%N)
  "$bignet" exec "$hostile" snmpget -v 2c -Ov -Oq -c ovalin 198.18.1.12 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1 ||
    fail "slow=100 does not answer"
  slow_ms=$((($(date +%s%N) - slow_started) / 1000000))
  ((slow_ms >= 100)) || fail "slow=100 answered in $slow_ms ms"
  "$bignet" down "$hostile"
fi

# --- down leaves nothing behind ------------------------------------------------
state=$SIMNET_DIR
"$bignet" down "$E2E_NS"
ip netns list | awk '{print $1}' | grep -qx "$E2E_NS" && fail "the namespace is still there"
[[ -e /proc/$responder ]] && fail "the responder ($responder) still runs"
[[ -e $state ]] && fail "the state folder $state is still there"
E2E_NS=

# --- The default fleet (the benchmarks'): 254 radios a block, 40 without agent --
started=$(date +%s%N)
e2e_simnet_up vbigd$$ --blocks 64
echo "64 full blocks up in $((($(date +%s%N) - started) / 1000000)) ms (figure only)"
expect_eq "every radio of the last block answers echo" 254 \
  "$(in_ns fping -a -r 0 -t 300 -g 198.18.63.0/24 2>/dev/null | wc -l)"
expect_eq "198.18.63.3 has no agent" "Timeout: No Response from 198.18.63.3" \
  "$(in_ns snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.63.3 1.3.6.1.2.1.1.1 2>&1)"
expect_eq "198.18.63.254 has one" '"StarOS 3.6.2 build 4410 cpe [MIPS-CPE]"' \
  "$(in_ns snmpwalk -v 2c -Ov -Oq -c ovalin 198.18.63.254 1.3.6.1.2.1.1.1 2>&1)"
[[ -x $SIMNET_WORKDIR/starutil && -s $SIMNET_WORKDIR/vantrel.ini ]] || fail "the site folder is not prepared"

e2e_finish PASS
