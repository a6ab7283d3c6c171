#!/bin/bash
# Two sweeps at once, in two processes, of two blocks of one namespace whose
# answering octets differ: every raw socket sees both sweeps' replies, and
# each sweep credits only its own.
# Usage: sweep_parallel_test.sh PATH-TO-VANTREL BUILD-DIR
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../discovery/netns.sh
source "$here/../discovery/netns.sh"
sweep_test_start "the parallel sweep test" "$2"

ns=vantrel-parallel-$$
mkdir -p "$work/a/network" "$work/b/network"

need_netns "$ns"
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
add_hosts "$ns" 198.51.100. 1 2 3 40 41 100 200
add_hosts "$ns" 203.0.113. 10 20 30 41 101 201 250

(cd "$work/a" && ip netns exec "$ns" "$driver" 198.51.100. >out) &
first=$!
(cd "$work/b" && ip netns exec "$ns" "$driver" 203.0.113. >out) &
second=$!
wait "$first"
wait "$second"

check "first sweep" "1 2 3 40 41 100 200" "$(field alive "$(cat "$work/a/out")")"
check "second sweep" "10 20 30 41 101 201 250" "$(field alive "$(cat "$work/b/out")")"
check "first sweep's socket" "raw" "$(field socket "$(cat "$work/a/out")")"
[ "$failures" = 0 ] || { cat "$work/a/out" "$work/b/out"; exit 1; }
echo "PASS"
