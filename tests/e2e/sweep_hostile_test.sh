#!/bin/bash
# One device of the block cannot blind or fool the sweep, and odd but genuine
# replies count. On the wire of a namespace (tests/discovery/icmp_responder):
# a hostile device at .150 that forges, for the probes a predictable sweep
# would send next, "host unreachable" for the live devices .171-.190 (which
# answer after 20 ms, like radios) and echo replies for the absent .151-.170,
# from its own and from spoofed addresses; devices whose replies carry other
# data (.40 changed, .41 longer, .42 shorter, .43 none) and broken replies
# (.44 bad checksum, .45 truncated header). The sweep, over a raw and over a
# datagram socket, finds exactly the live set, and the same set as
# `fping -a -g` on the same block; single probes agree.
# Usage: sweep_hostile_test.sh PATH-TO-VANTREL BUILD-DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../discovery/netns.sh
source "$here/../discovery/netns.sh"
sweep_test_start "the hostile-device sweep test" "$2"
command -v fping >/dev/null || skip_test "needs fping"
command -v setpriv >/dev/null || skip_test "needs setpriv (util-linux)"
responder=$(cd "$2" && pwd)/tests/icmp_responder
[ -x "$responder" ] || { echo "FAIL: $responder not built"; exit 1; }

ns=vantrel-hostile-$$
chmod 755 "$work"
mkdir -m 777 "$work/network"
responder_pid=
stop_responder() {
  [ -n "$responder_pid" ] && kill "$responder_pid" 2>/dev/null && wait "$responder_pid" 2>/dev/null
  responder_pid=
}
trap 'stop_responder; netns_cleanup' EXIT

need_netns "$ns"
add_hosts "$ns" 203.0.113. 1 100 254   # this host's own addresses: answered in microseconds
rules=(150:hostile 40:changed 41:longer:5 42:shorter 43:empty 44:badsum 45:truncated)
for octet in $(seq 171 190); do rules+=("$octet:echo:20"); done
ip netns exec "$ns" "$responder" va "${rules[@]}" --hide 171-190 --invent 151-170 >"$work/responder.out" 2>&1 &
responder_pid=$!
for _ in $(seq 50); do grep -q '^ready' "$work/responder.out" && break; sleep 0.1; done
grep -q '^ready' "$work/responder.out" || { echo "FAIL: responder did not start"; cat "$work/responder.out"; exit 1; }

live="1 40 41 42 43 100 150 $(seq -s ' ' 171 190) 254"
octets() { sed -n 's/^203\.0\.113\.\([0-9]*\)$/\1/p' | sort -n | tr '\n' ' ' | sed 's/ $//'; }

ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
out=$(cd "$work" && ip netns exec "$ns" "$driver" 203.0.113.)
check "raw socket used" "raw" "$(field socket "$out")"
check "raw: exactly the live set" "$live" "$(field alive "$out")"
found=$(field found "$out")
[[ $found =~ ^Found\ 28\ Alive\ hosts,\ in\ [0-9]+\.[0-9]\ seconds\.\.\.$ ]] && echo "ok: raw: found line" ||
  { echo "FAIL: raw: found line '$found'"; failures=$((failures + 1)); }

# fping (raw socket here) does not verify reply checksums, so it counts .44;
# otherwise its set is the live set.
pinged=$(ip netns exec "$ns" fping -a -g 203.0.113.0/24 2>/dev/null | grep -vx '203\.0\.113\.44' | octets)
check "raw: the same set as fping -a -g" "$pinged" "$(field alive "$out")"

ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
out=$(cd "$work" && ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups "$driver" 203.0.113.)
check "datagram socket used" "datagram" "$(field socket "$out")"
check "datagram: exactly the live set" "$live" "$(field alive "$out")"

# Single probes outside a sweep: octet and the status it must give, for each
# socket kind (0 = counted, 11010 = timed out).
probe_cases=(40:0 41:0 42:0 43:0 44:11010 45:11010)
for kind in raw datagram; do
  if [ $kind = raw ]; then
    ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
    as=()
  else
    ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  for case in "${probe_cases[@]}"; do
    octet=${case%%:*}
    status=$(ip netns exec "$ns" "${as[@]}" "$driver" --probe "203.0.113.$octet" | sed -n 's/^status: \([0-9]*\).*/\1/p')
    check "$kind probe of .$octet" "${case#*:}" "$status"
  done
done

stop_responder
forged=$(sed -n 's/^forged: //p' "$work/responder.out")
[ "${forged:-0}" -gt 0 ] && echo "ok: the hostile device forged $forged frames" ||
  { echo "FAIL: the hostile device forged nothing"; cat "$work/responder.out"; failures=$((failures + 1)); }

[ "$failures" = 0 ] || { printf '%s\n' "$out"; exit 1; }
echo "PASS"
