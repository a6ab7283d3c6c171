#!/usr/bin/env bash
# Batch operations in a real terminal on the simulated network: F7 selects
# every row, F9 2 Y reboots each device in row order (the starutil stand-in
# logs it) and the table comes back with the selection kept; then one row is
# marked as an alien (F9 4 Y), saved to network/Aliens.dat, and after F5 the
# row shows ALIEN.
#   batch_test.sh VANTREL [BUILD_DIR]
set -uo pipefail

if (($(id -u) != 0)); then
  echo "SKIP: the simulated network needs root (network namespaces)"
  exit 0
fi
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 0; }

vantrel=$(realpath "${1:?path to vantrel}")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
simnet=$root/tests/simnet/simnet.sh
# shellcheck source=../simnet/fleet.sh
. "$root/tests/simnet/fleet.sh"

ns=vbatch$$
sock=vbatch$$
failures=0
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  "$simnet" down "$ns" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  printf 'FAIL: %s\n' "$1"
  failures=$((failures + 1))
}
expect_eq() { # what expected actual
  if [[ $2 != "$3" ]]; then
    fail "$1"
    printf '  expected: %q\n  actual:   %q\n' "$2" "$3"
  fi
}

if ! exports=$("$simnet" up "$ns" --logging-viewers); then
  echo "FAIL: simnet up"
  exit 1
fi
eval "$exports"

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t vt; }
styled_row() { t capture-pane -p -e -t vt -S $(($1 - 1)) -E $(($1 - 1)); }
row() { screen | sed -n "${1}p"; }
wait_for() { # text [seconds]
  local text=$1 limit=${2:-60} n
  for ((n = 0; n < limit * 10; n++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "waited for: $text"
  screen | sed 's/^/  | /'
  return 1
}
click() { # button row column
  t send-keys -t vt -l $'\e'"[<$1;$3;$2M"
  t send-keys -t vt -l $'\e'"[<$1;$3;$2m"
}

"$simnet" exec "$ns" tmux -L "$sock" -f /dev/null new-session -d -s vt -x 115 -y 45 \
  "cd '$SIMNET_WORKDIR' && '$vantrel' 192.0.2.1; sleep 600"
wait_for "Select 1=Firmware Mode" 20 || exit 1
t send-keys -t vt 1 Enter
wait_for "Esc=Quit" 300 || exit 1

mapfile -t octets < <(fleet_rows "$SIMNET_FLEET" | cut -f1 | sort -n)
count=${#octets[@]}
red=$'\e[91m'

# --- F7, F9, 2, Y: every device rebooted in row order -------------------------
: >"$SIMNET_STARUTIL_LOG"
t send-keys -t vt F7
sleep 0.5
t send-keys -t vt F9
wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
t send-keys -t vt 2
wait_for "YOU ARE ABOUT TO REBOOT THESE UNITS.  ARE YOU SURE (Y/N)" 10 || exit 1
t send-keys -t vt Y Enter
wait_for " Completed...  Any Key or Mouse to Continue..." 60 || exit 1
want=$(for o in "${octets[@]}"; do
  printf "starutil.exe '%s' 'simpass' '-reboot'\n" "$SIMNET_PREFIX$o"
done)
expect_eq "reboot command lines" "$want" "$(grep -- "-reboot" "$SIMNET_STARUTIL_LOG")"
t send-keys -t vt x
wait_for "Esc=Quit" 30 || exit 1
for ((i = 1; i <= count; i++)); do
  [[ $(styled_row $((i + 3))) == *"$red"*" $i  "* ]] || fail "row $i still selected after the reboot"
done

# --- F8, click row 2, F9, 4, Y: marked as an alien, ALIEN after F5 -----------
address=$SIMNET_PREFIX${octets[1]}
t send-keys -t vt F8
sleep 0.5
click 0 5 10
sleep 0.5
t send-keys -t vt F9
wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
expect_eq "the menu lists the one selected row" " CPE's Address : $address" "$(row 2 | cut -c2-$((18 + ${#address})))"
t send-keys -t vt 4
wait_for "ARE YOU SURE (Y/N)" 10 || exit 1
t send-keys -t vt Y Enter
wait_for " Completed...  Any Key or Mouse to Continue..." 30 || exit 1
screen | grep -qF "Marking $address as an 'Alien'" || fail "marking line"
expect_eq "Aliens.dat slot 1" "$address" "$(head -n 1 "$SIMNET_WORKDIR/network/Aliens.dat" | tr -d '\r')"
expect_eq "Aliens.dat lines" 1000 "$(wc -l <"$SIMNET_WORKDIR/network/Aliens.dat")"
t send-keys -t vt x
wait_for "Esc=Quit" 30 || exit 1
t send-keys -t vt F5
for ((n = 0; n < 300; n++)); do
  screen | grep -qF "Esc=Quit" || break
  sleep 0.1
done
wait_for "Esc=Quit" 300 || exit 1
[[ $(row 5) == *" 2  $address"*ALIEN* ]] || fail "row 2 shows ALIEN after F5: $(row 5)"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS"
