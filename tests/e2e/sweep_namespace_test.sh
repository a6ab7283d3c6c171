#!/bin/bash
# A real sweep in an isolated network namespace finds exactly the addresses
# put there (they answer in microseconds), over a raw ICMP socket and over an
# ICMP datagram socket as an unprivileged user; an address behind an
# unreachable route, locally or at a router, is not alive.
# Usage: sweep_namespace_test.sh PATH-TO-VANTREL BUILD-DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../discovery/netns.sh
source "$here/../discovery/netns.sh"
sweep_test_start "the namespace sweep test" "$2"

ns=vantrel-sweep-$$
router=vantrel-router-$$
chmod 755 "$work"
mkdir -m 755 "$work/network"

need_netns "$ns"
block=203.0.113.
add_hosts "$ns" "$block" 1 7 20 128 199 201 254
ip -n "$ns" route add unreachable "${block}200/32"

# A second block one hop away: the router answers for three addresses, sends
# "host unreachable" for .9 and drops the rest of the block silently.
make_netns "$router"
ip link add vc netns "$ns" type veth peer name vr netns "$router"
ip -n "$ns" addr add 198.18.0.2/30 dev vc
ip -n "$ns" link set vc up
ip -n "$router" addr add 198.18.0.1/30 dev vr
ip -n "$router" link set vr up
ip -n "$router" link set lo up
ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
for octet in 3 8 10; do ip -n "$router" addr add 198.51.100.$octet/32 dev lo; done
ip -n "$router" route add blackhole 198.51.100.0/24
ip -n "$router" route add unreachable 198.51.100.9/32
ip -n "$ns" route add 198.51.100.0/24 via 198.18.0.1

# Raw socket (the datagram socket is refused: ping_group_range "1 0").
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
out=$(cd "$work" && ip netns exec "$ns" "$driver" 203.0.113.)
check "raw socket used" "raw" "$(field socket "$out")"
check "raw: alive set" "1 7 20 128 199 201 254" "$(field alive "$out")"
found=$(field found "$out")
[[ $found =~ ^Found\ 7\ Alive\ hosts,\ in\ [0-9]+\.[0-9]\ seconds\.\.\.$ ]] && echo "ok: raw: found line" ||
  { echo "FAIL: raw: found line '$found'"; failures=$((failures + 1)); }
check "raw: no red notice" "" "$(field red "$out")"
check "raw: alive-list file" "$(alive_file 1 7 20 128 199 201 254 | od -c)" "$(od -c <"$work/network/203.0.113.txt")"
printf '%s\n' "$out" | grep -Eq '^   1    203\.0\.113\.1 = +[0-9.]+ ms' || { echo "FAIL: no result line for 203.0.113.1"; failures=$((failures + 1)); }

out=$(cd "$work" && ip netns exec "$ns" "$driver" 198.51.100.)
check "router block: alive set" "3 8 10" "$(field alive "$out")"

# A prefix that is no address: every worker looks its host's name up on its
# own small stack, through the hosts file (this namespace's own, bound in a
# mount namespace of its own) and a name server on loopback that is not
# there. The names the file knows are pinged at their addresses.
printf '%s radio.7\n%s radio.20\n' "${block}7" "${block}20" >"$work/hosts"
printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:1\n' >"$work/resolv.conf"
out=$(cd "$work" && ip netns exec "$ns" sh -c \
  'mount --bind "$1/hosts" /etc/hosts && mount --bind "$1/resolv.conf" /etc/resolv.conf && exec "$2" radio.' \
  sh "$work" "$driver")
check "names: those of the hosts file" "7 20" "$(field alive "$out")"
check "router's host unreachable is a failure" "11003" \
  "$(ip netns exec "$ns" "$driver" --probe 198.51.100.9 | sed -n 's/^status: \([0-9]*\).*/\1/p')"
check "local unreachable route is a failure" "11003" \
  "$(ip netns exec "$ns" "$driver" --probe 203.0.113.200 | sed -n 's/^status: \([0-9]*\).*/\1/p')"

# Datagram socket, unprivileged: ping_group_range opened for every group.
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
out=$(cd "$work" && ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups "$driver" 203.0.113.)
check "datagram socket used" "datagram" "$(field socket "$out")"
check "datagram: alive set" "1 7 20 128 199 201 254" "$(field alive "$out")"
out=$(cd "$work" && ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups "$driver" 198.51.100.)
check "datagram: router block alive set" "3 8 10" "$(field alive "$out")"
check "datagram: router's host unreachable is a failure" "11003" \
  "$(ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups "$driver" --probe 198.51.100.9 |
    sed -n 's/^status: \([0-9]*\).*/\1/p')"

[ "$failures" = 0 ] || { printf '%s\n' "$out"; exit 1; }
echo "PASS"
