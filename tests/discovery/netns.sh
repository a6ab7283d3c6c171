# Shared by the sweep tests: isolated network
# namespaces with simulated /24 blocks. Source it; it removes what it made
# when the sourcing shell exits.
#
# This kernel has no dummy-interface driver, so a block lives on a veth pair
# with both ends inside the namespace: the answering addresses sit on "vb"
# (ARP off), and an echo to any other address of the block leaves through vb,
# reaches "va", which has no address, and is dropped. Nothing routes out.

# shellcheck source=../e2e/lib/skip.sh
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib/skip.sh"

netns_made=()
netns_dirs=()

netns_cleanup() {
  local ns dir
  for ns in "${netns_made[@]}"; do ip netns del "$ns" 2>/dev/null; done
  netns_made=()
  for dir in "${netns_dirs[@]}"; do rm -rf "$dir"; done
  netns_dirs=()
}
trap netns_cleanup EXIT

# need_root WHAT: ends the test as skipped (skip_test, status 77) when it
# cannot make namespaces.
need_root() {
  skip_unless_root "$1 (network namespaces, raw ICMP)"
  command -v ip >/dev/null || skip_test "$1 needs iproute2 (ip)"
}

# sweep_test_start WHAT BUILD_DIR: the start of a sweep test: need_root WHAT;
# driver= the sweep driver built in BUILD_DIR (the test fails when it is
# missing); work= a fresh temporary folder, removed on exit.
sweep_test_start() {
  need_root "$1"
  driver=$(cd "$2" && pwd)/tests/sweep_driver
  [ -x "$driver" ] || { echo "FAIL: $driver not built"; exit 1; }
  work=$(mktemp -d)
  netns_dirs+=("$work")
}

# need_netns NAME: make_netns NAME, or the test fails.
need_netns() {
  make_netns "$1" || { echo "FAIL: cannot make a namespace"; exit 1; }
}

# make_netns NAME: a namespace with lo up and the veth pair va/vb.
make_netns() {
  local ns=$1
  ip netns add "$ns" || return 1
  netns_made+=("$ns")
  ip -n "$ns" link set lo up
  ip -n "$ns" link add va type veth peer name vb
  ip -n "$ns" link set vb arp off
  ip -n "$ns" link set va up
  ip -n "$ns" link set vb up
}

# add_hosts NAME PREFIX OCTET...: answering addresses PREFIX+OCTET of the /24.
add_hosts() {
  local ns=$1 prefix=$2 octet
  shift 2
  for octet in "$@"; do ip -n "$ns" addr add "$prefix$octet/24" dev vb; done
}

# alive_file OCTET...: the bytes the alive-list file must hold.
alive_file() {
  local octet
  for octet in "$@"; do printf ' %s\r\n' "$octet"; done
}

# field NAME OUTPUT: the text after "NAME: " on the driver's output line.
field() {
  printf '%s\n' "$2" | sed -n "s/^$1: \{0,1\}//p" | head -n 1
}

failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}
