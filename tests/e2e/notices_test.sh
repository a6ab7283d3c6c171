#!/usr/bin/env bash
# Notices that must be read stay on the screen until a key is pressed: read
# from the emulator (tmux) 2 s after they appear, while vantrel waits. Run as
# an operator without the privilege to ping (nobody, no capabilities, the
# datagram ICMP socket closed) with an Aliens.dat of more than 1000 entries:
# first the Aliens.dat notice, then the sweep's "No ping could be sent", each
# ending in " Any Key to Continue...", then the (empty) table.
#   notices_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../discovery/netns.sh
. "$here/../discovery/netns.sh"
need_root "the notices test"
command -v tmux >/dev/null || skip_test "tmux is not installed"
command -v setpriv >/dev/null || skip_test "needs setpriv (util-linux)"
vantrel=$(realpath "${1:?path to vantrel}")
# shellcheck source=lib/tmux.sh
. "$here/lib/tmux.sh"
trap 'vt_stop; netns_cleanup' EXIT

ns=vantrel-notice-$$
need_netns "$ns"
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
add_hosts "$ns" 203.0.113. 5
work=$(mktemp -d)
netns_dirs+=("$work")
mkdir "$work/network"
for ((k = 1; k <= 1003; k++)); do printf '10.9.%d.%d\r\n' $((k / 250)) $((k % 250)); done >"$work/network/Aliens.dat"
# The operator's own site: a folder others could write to is refused.
chown -R nobody "$work"
chmod 755 "$work"

# Waits for TEXT, then 2 s later it must still be there, vantrel waiting.
stays() { # what text
  vt_wait_for "$2" 30 || { check "$1: shown" "shown" "not shown"; return 1; }
  sleep 2
  if vt_screen | grep -qF -- "$2"; then
    check "$1: still on the screen 2 s later" yes yes
  else
    check "$1: still on the screen 2 s later" yes no
  fi
}

VT_PREFIX=(ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
vt_start "$work" "$vantrel" 203.0.113.1 || exit 1
vt_wait_for " Select 1=Firmware Mode" || exit 1
vt_keys 1 Enter

stays "Aliens.dat notice" " Aliens.dat holds more than 1000 entries: only the first 1000 are used"
check "Aliens.dat notice: the key it waits for" " Any Key to Continue..." \
  "$(vt_screen | grep -A1 -F "Aliens.dat holds more than 1000" | tail -n 1)"
vt_screen | grep -qF "Scanning" && check "no sweep before the key" no yes
vt_keys Space

stays "no-ping notice" "No ping could be sent: Operation not permitted."
notice=$(vt_screen | sed -n '/No ping could be sent/,$p' | tr -s ' \n' ' ')
case $notice in
  *"setcap cap_net_raw+ep"*"ping_group_range"*"Any Key to Continue..."*) check "no-ping notice: remedy and key" yes yes ;;
  *) check "no-ping notice: remedy and key" "the remedy, then Any Key to Continue..." "$notice" ;;
esac
vt_screen | grep -qF "Esc=Quit" && check "no table before the key" no yes
vt_keys Space
vt_wait_for "Esc=Quit" 30 || check "the table after the key" shown "not shown"

[ "$failures" = 0 ] || exit 1
echo "PASS"
