#!/bin/bash
# vuvaravozid.exe against a real snmpd in a network namespace of its own:
# 203.0.113.10 runs an agent, 203.0.113.20 is a neighbour without one (a static
# neighbour entry gives its MAC), 127.0.0.1 has no agent but a name in
# /etc/hosts. Usage: companion_test.sh <vantrel> <build-dir>
set -u
build=$(cd "${2:?build dir}" && pwd)
companion=$build/src/vuvaravozid.exe
[ -x "$companion" ] || { echo "no $companion"; exit 1; }
# shellcheck source=lib/skip.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/skip.sh"
skip_unless_root "the companion test (network namespaces)"
command -v snmpd >/dev/null || PATH=$PATH:/usr/sbin
command -v snmpd >/dev/null || { echo "snmpd missing"; exit 1; }

ns=vzcomp$$
work=$(mktemp -d /tmp/companion-test-XXXXXX)
snmpd_pid=
cleanup() {
  [ -n "$snmpd_pid" ] && kill "$snmpd_pid" 2>/dev/null && wait "$snmpd_pid" 2>/dev/null
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns" || exit 1
ip -n "$ns" link add va type veth peer name vb
ip -n "$ns" link set va arp off
ip -n "$ns" addr add 203.0.113.10/24 dev va
ip -n "$ns" link set va up
ip -n "$ns" link set vb up
ip -n "$ns" link set lo up
ip -n "$ns" neigh replace 203.0.113.20 lladdr 02:00:00:00:00:14 dev va nud permanent

cat >"$work/snmpd.conf" <<'EOF'
agentaddress udp:203.0.113.10:161
rocommunity fleetro 203.0.113.0/24
sysName ap-north,7
EOF
MIBS= ip netns exec "$ns" snmpd -f -Lf "$work/snmpd.log" -C -c "$work/snmpd.conf" \
  -p "$work/snmpd.pid" -I -smux >/dev/null 2>&1 &
snmpd_pid=$!
for _ in $(seq 50); do
  ip netns exec "$ns" snmpget -v 2c -Ov -Oq -c fleetro 203.0.113.10 1.3.6.1.2.1.1.5.0 \
    >/dev/null 2>&1 && break
  sleep 0.1
done

mkdir "$work/run"
cd "$work/run" || exit 1
printf 'fleetro\r\nsecret\r\n' >vantrel.ini

failures=0
# expect NAME ARGS... -- FILE-ADDRESS EXPECTED-BYTES
check() {
  local label=$1 address=$2 expected=$3
  shift 3
  rm -f "tmp/$address.name.txt"
  local out
  out=$(ip netns exec "$ns" "$companion" "$@" 2>&1)
  local rc=$?
  local got
  got=$(od -An -c "tmp/$address.name.txt" 2>/dev/null | tr -s ' \n' ' ')
  local want
  want=$(printf '%b' "$expected" | od -An -c | tr -s ' \n' ' ')
  if [ "$rc" != 0 ] || [ "$got" != "$want" ]; then
    echo "FAIL $label: rc=$rc file=[$got] want=[$want]"
    failures=$((failures + 1))
  fi
  case $out in
    *secret*) echo "FAIL $label: the password was printed"; failures=$((failures + 1)) ;;
  esac
  [ -z "$out" ] || { echo "FAIL $label: printed [$out]"; failures=$((failures + 1)); }
}

check "MAC, address, password" 203.0.113.10 '000C421A2B3C\r\n"ap-north,7"\r\n' \
  000C421A2B3C 203.0.113.10 secret
check "no MAC: address first" 203.0.113.10 '\r\n"ap-north,7"\r\n' 203.0.113.10 secret
check "no password" 203.0.113.10 '000C421A2B3C\r\n"ap-north,7"\r\n' 000C421A2B3C 203.0.113.10
check "no agent: neighbour MAC, no name" 203.0.113.20 '020000000014\r\n\r\n' 203.0.113.20 secret
check "no agent: reverse DNS name" 127.0.0.1 '\r\nlocalhost\r\n' 127.0.0.1

# A wrong community gets no answer; the local address has no neighbour entry.
printf 'wrong\r\n' >vantrel.ini
check "wrong community" 203.0.113.10 'MAC;x\r\n\r\n' 'MAC;x' 203.0.113.10 secret

# No dotted address: no file anywhere.
rm -rf tmp
ip netns exec "$ns" "$companion" 000C421A2B3C ../etc secret
if [ -n "$(ls -A tmp 2>/dev/null)" ]; then echo "FAIL no address: wrote a file"; failures=$((failures + 1)); fi

[ "$failures" = 0 ] && echo "companion: all cases passed"
exit $((failures > 0))
