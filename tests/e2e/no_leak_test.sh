#!/usr/bin/env bash
# Nothing of the demo leaves its simulated network. The demo runs in tmux as
# an operator runs it; a double click on a row, a firmware upload (each opens
# a terminal window through putty.exe) and F10 (the help through notepad.exe)
# open tmux windows, which the tmux server starts in this machine's own
# network namespace. nftables counters in that namespace, on every interface
# but loopback, count the packets sent to the simulated block: none may be.
# The counter is shown to count: one datagram from this namespace over a veth
# into a namespace the test made itself is seen exactly once. The harness
# also refuses a block of this machine's own network, with a clear message.
#   no_leak_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root "the no-leak test"
e2e_need_tmux
for tool in nft ip; do
  command -v "$tool" >/dev/null || skip_test "the no-leak test needs $tool (Debian packages nftables iproute2)"
done

vantrel=$(realpath "${1:?path to vantrel}")
prefix=${SIMNET_PREFIX:-203.0.113.}
block=${prefix}0/24
name=vnoleak$$
table=vantrel_noleak_$$
probe_ns=vnlprobe$$
probe_if=vnl$$h
# The probe's own /30 of the benchmark block 198.18.0.0/15, one per run.
probe_net=198.18.$(($$ % 256)).$(($$ / 256 % 64 * 4))
probe_host=${probe_net%.*}.$((${probe_net##*.} + 1))
probe_addr=${probe_net%.*}.$((${probe_net##*.} + 2))
tmp=$(mktemp -d /tmp/no-leak-test-XXXXXX)
e2e_remove_on_exit "$tmp"
e2e_down_on_exit "$name"
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  e2e_cleanup
  nft delete table inet "$table" 2>/dev/null
  ip netns del "$probe_ns" 2>/dev/null
  return 0
}
trap cleanup EXIT

# The probe's /30 must be free here too.
if ip -4 route show table all | grep -q "^\(local \|broadcast \)\{0,1\}198\.18\.$(($$ % 256))\."; then
  skip_test "198.18.$(($$ % 256)).0/24 is in use on this machine"
fi

# --- The harness refuses a block of this machine's own network ---------------
own=$(ip -4 -o addr show scope global | awk '{print $4}' | head -n 1)
if [[ -n $own ]]; then
  own_prefix=$(cut -d. -f1-3 <<<"${own%/*}").
  out=$(SIMNET_PREFIX=$own_prefix "$simnet" up "vnlown$$" 2>&1 >/dev/null)
  status=$?
  expect_eq "simnet.sh up on the block of $own: status" 1 "$status"
  [[ $out == *"the block ${own_prefix}0/24 overlaps this machine's own network"*SIMNET_PREFIX* ]] ||
    fail "simnet.sh up on $own: no clear message: $out"
  ip netns list | grep -q "^vnlown$$\b" && { fail "a namespace was made for $own"; ip netns del "vnlown$$"; }
  out=$(cd "$root" && SIMNET_PREFIX=$own_prefix TMPDIR=$tmp VANTREL_DEMO_NAME=vnlown$$ \
    timeout 60 bash tests/simnet/demo.sh "$vantrel" </dev/null 2>&1 >/dev/null)
  status=$?
  expect_eq "the demo on the block of $own: status" 1 "$status"
  [[ $out == *"overlaps this machine's own network"* ]] || fail "the demo on $own: no clear message: $out"
fi

# --- The counters: a table of the test's own in this namespace ---------------
nft -f - <<NFT || { echo "FAIL: cannot make the nftables table"; exit 1; }
table inet $table {
  chain out {
    type filter hook output priority 0; policy accept;
    oifname != "lo" ip daddr $block counter comment "block"
    oifname "$probe_if" ip daddr $probe_addr counter comment "probe"
  }
}
NFT
count() { # comment -> packets of that rule
  nft list chain inet "$table" out | sed -n "s/.*counter packets \([0-9]*\) bytes .*comment \"$1\".*/\1/p"
}

# --- The demo in tmux: F10, a double click, a firmware upload ----------------
close_window() { # window-name
  local index
  index=$(vt_window_of "$1")
  [[ -n $index ]] && vt_tmux kill-window -t "vt:$index"
}
# A terminal window reached the simulated network: its client ran in the
# namespace, where the device answers on no port 22.
session_refused() { # what
  if vt_wait_window_text "admin@${prefix}2" "session closed" -i; then
    vt_tmux capture-pane -p -t "vt:$(vt_window_of "admin@${prefix}2")" | grep -qi "refused" ||
      fail "$1: the session did not reach the simulated network: $(vt_tmux capture-pane -p -t "vt:$(vt_window_of "admin@${prefix}2")" | sed '/^$/d')"
    close_window "admin@${prefix}2"
  else
    fail "$1: no terminal session window"
  fi
  vt_back_to_table
}

vt_start "$root" env VANTREL_DEMO_NAME="$name" TMPDIR="$tmp" SIMNET_PREFIX="$prefix" \
  bash tests/simnet/demo.sh "$vantrel" || exit 1
wait_for "Select 1=Firmware Mode" 60 || exit 1
links=$(ip -n "$name" -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}' | sort | tr '\n' ' ')
expect_eq "the namespace's links" "lo sim0 sim1 " "$links"
ip -n "$name" route show table all | grep -q '^default' && fail "the namespace has a default route"
vt_keys 1 Enter
wait_for "Esc=Quit" 120 || exit 1

vt_keys F10
vt_wait_window_text readme.txt "OPERATOR'S HELP" -i || fail "F10 opened no window showing readme.txt"
close_window readme.txt
vt_back_to_table

# Row 5 is device 2 (MIPS-CPE): the double click also selects it.
vt_type $'\e[<0;10;5M\e[<0;10;5m\e[<0;10;5M\e[<0;10;5m'
session_refused "double click"

vt_keys F9
wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
vt_keys 1
wait_for "Enter Firmware Number to Upload" 10 || exit 1
vt_keys 1 Enter
wait_for "YOU ARE ABOUT TO UPLOAD FIRMWARE.  ARE YOU SURE (Y/N)" 10 || exit 1
vt_keys Y Enter
wait_for "Upgrading Firmware to ${prefix}2" 10
session_refused "firmware upload"
wait_for "Esc=Quit" 30 || exit 1

vt_keys Escape
wait_for "Enter the IP" 20
vt_keys Enter
wait_for "(0 = Quit)" 20
vt_keys 0 Enter
vt_wait_exit 60 || fail "the demo did not end"
expect_eq "demo.sh ends with status 0" 0 "$(vt_status)"

# --- The counter counts: one datagram into the test's own namespace -------------
ip netns add "$probe_ns" || { echo "FAIL: cannot make the probe namespace"; exit 1; }
ip link add "$probe_if" type veth peer name vnlp netns "$probe_ns"
ip addr add "$probe_host/30" dev "$probe_if"
ip link set "$probe_if" up
ip -n "$probe_ns" addr add "$probe_addr/30" dev vnlp
ip -n "$probe_ns" link set vnlp up
ip -n "$probe_ns" link set lo up
# One UDP datagram to the discard port (bash's /dev/udp: one write, one packet).
echo probe 2>/dev/null >"/dev/udp/$probe_addr/9" || fail "the datagram to the probe namespace was not sent"
for ((n = 0; n < 20; n++)); do
  [[ $(count probe) == 0 ]] || break
  sleep 0.05
done
expect_eq "packets counted to the probe namespace" 1 "$(count probe)"

expect_eq "packets to $block from this machine's own namespace" 0 "$(count block)"
e2e_finish "nothing left the simulated network"
