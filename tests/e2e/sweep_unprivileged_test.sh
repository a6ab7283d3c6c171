#!/bin/bash
# Without the privilege to ping, the results screen says so in light red, why
# and how to allow it, and no host is alive; with the raw-socket capability
# given to the program (the advice), the same user finds the block.
# Usage: sweep_unprivileged_test.sh PATH-TO-VANTREL BUILD-DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../discovery/netns.sh
source "$here/../discovery/netns.sh"
sweep_test_start "the unprivileged sweep test" "$2"
command -v setpriv >/dev/null || skip_test "needs setpriv (util-linux)"

ns=vantrel-noping-$$
chmod 755 "$work"
mkdir -m 755 "$work/network"
# nobody runs the sweep: the alive list goes in a folder of its own.
chown nobody "$work/network"

need_netns "$ns"
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
add_hosts "$ns" 203.0.113. 5 6

out=$(cd "$work" && ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all "$driver" 203.0.113. 2>&1)
red=$(printf '%s\n' "$out" | sed -n 's/^red: //p' | tr '\n' ' ')
case $red in
  "No ping could be sent: Operation not permitted. To allow it, run the program as root, or give it the raw-socket "*"setcap cap_net_raw+ep "*"widen net.ipv4.ping_group_range"*) echo "ok: red notice" ;;
  *) echo "FAIL: red notice: '$red'"; failures=$((failures + 1)) ;;
esac
check "nobody alive" "" "$(field alive "$out")"
found=$(field found "$out")
[[ $found == "Found 0 Alive hosts, in "* ]] && echo "ok: found line" || { echo "FAIL: found line '$found'"; failures=$((failures + 1)); }
check "empty alive-list file" "0" "$(stat -c %s "$work/network/203.0.113.txt" 2>&1)"

# The advice works: the capability on a copy of the program.
cp "$driver" "$work/sweep_driver"
chmod 755 "$work/sweep_driver"
if setcap cap_net_raw+ep "$work/sweep_driver" 2>/dev/null; then
  out=$(cd "$work" && ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/sweep_driver" 203.0.113.)
  check "with cap_net_raw: socket" "raw" "$(field socket "$out")"
  check "with cap_net_raw: alive set" "5 6" "$(field alive "$out")"
else
  echo "note: this file system keeps no file capabilities; the setcap case is not run"
fi

[ "$failures" = 0 ] || { printf '%s\n' "$out"; exit 1; }
echo "PASS"
