#!/usr/bin/env bash
# Batch operations in a real terminal on the simulated network: F7 selects
# every row, F9 2 N brings the table back unchanged, F9 2 Y reboots each
# device in row order (the starutil stand-in logs it) and the table comes
# back with the selection kept; F9 3 shows one " ." per device while the CBQ
# scripts download; then one row is marked as an alien (F9 4 Y), saved to network/Aliens.dat, and after F5 the
# row shows ALIEN. Each device's reboot and marking leaves its line in
# network/operations.log, without the password.
#   batch_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux

vantrel=$(realpath "${1:?path to vantrel}")
e2e_simnet_up vbatch$$ --logging-viewers
e2e_open_table 1 "${SIMNET_PREFIX}1"

mapfile -t octets < <(fleet_rows "$SIMNET_FLEET" | cut -f1 | sort -n)
count=${#octets[@]}
red=$'\e[91m'

# --- F7, F9, 2, N: the table comes back, rows still selected, nothing run ----
: >"$SIMNET_STARUTIL_LOG"
vt_keys F7
sleep 0.5
selected_table=$(vt_screen_colors)
vt_keys F9
wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
vt_keys 2
wait_for "YOU ARE ABOUT TO REBOOT THESE UNITS.  ARE YOU SURE (Y/N)" 10 || exit 1
vt_keys N Enter
wait_gone "ARE YOU SURE" 10 || fail "no: the batch screen stays"
wait_for "Esc=Quit" 10 || exit 1
expect_eq "no: the table as it was, selection kept" "$selected_table" "$(vt_screen_colors)"
expect_eq "no: nothing run" "" "$(cat "$SIMNET_STARUTIL_LOG")"

# --- F9, 2, Y: every device rebooted in row order ----------------------------
vt_keys F9
wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
vt_keys 2
wait_for "YOU ARE ABOUT TO REBOOT THESE UNITS.  ARE YOU SURE (Y/N)" 10 || exit 1
vt_keys Y Enter
wait_for " Completed...  Any Key or Mouse to Continue..." 60 || exit 1
want=$(for o in "${octets[@]}"; do
  printf "starutil.exe '%s' 'simpass' '-reboot'\n" "$SIMNET_PREFIX$o"
done)
expect_eq "reboot command lines" "$want" "$(grep -- "-reboot" "$SIMNET_STARUTIL_LOG")"
# The log: time with offset, operation, address, command line with the
# password hidden, the stand-in's exit status (1 where it cannot reach the device).
oplog=$SIMNET_WORKDIR/network/operations.log
iso='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'
want=$(fleet_rows "$SIMNET_FLEET" | sort -n | while IFS=$'\t' read -r o _ _ _ _ starutil _; do
  status=0
  [[ $starutil == "Unable to talk with server" ]] && status=1
  printf 'reboot\t%s\tstarutil.exe %s *** -reboot\t%s\n' "$SIMNET_PREFIX$o" "$SIMNET_PREFIX$o" "$status"
done)
expect_eq "operations.log after the reboot" "$want" "$(cut -f2- "$oplog")"
expect_eq "every line starts with the local time" "$count" "$(grep -cE "^$iso"$'\t' "$oplog")"
grep -q simpass "$oplog" && fail "the password is in operations.log"
vt_keys x
wait_for "Esc=Quit" 30 || exit 1
for ((i = 1; i <= count; i++)); do
  [[ $(styled_row $((i + 3))) == *"$red"*" $i  "* ]] || fail "row $i still selected after the reboot"
done

# --- F9, 3: Show CBQ prints " ." per device while it downloads ---------------
# The download of the last device is held (a wrapper around the stand-in
# waits for a file), so the progress lines are read while vantrel waits,
# before Show CBQ clears the screen.
last=$SIMNET_PREFIX${octets[count - 1]}
release=$SIMNET_WORKDIR/.release-cbq
mv "$SIMNET_WORKDIR/starutil" "$SIMNET_WORKDIR/starutil.held"
cat >"$SIMNET_WORKDIR/starutil" <<HOLD
#!/bin/sh
case " \$* " in
  *" -dscr "*"/$last.cbq.txt "*)
    n=0
    while [ ! -e '$release' ] && [ \$n -lt 600 ]; do sleep 0.05; n=\$((n + 1)); done ;;
esac
exec '$SIMNET_WORKDIR/starutil.held' "\$@"
HOLD
chmod 755 "$SIMNET_WORKDIR/starutil"
vt_keys F9
wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
vt_keys 3
for ((n = 0; n < 300; n++)); do
  (($(vt_screen | grep -cx ' \.') == count)) && break
  sleep 0.1
done
expect_eq "Show CBQ: one progress line ' .' per device" \
  " Fetching CBQ data from Selected CPE's.  (CTRL-C to Exit if it hangs...)
$(for ((i = 0; i < count; i++)); do echo ' .'; done)" \
  "$(vt_screen | sed -n '/Fetching CBQ data/,$p' | sed 's/ *$//' | sed '/^$/d')"
# A window made too small while the tool runs shows the notice at once;
# made large again, the same screen.
e2e_resize_round_trip "resized while the tool runs"
touch "$release"
wait_for " Completed..." 30 || exit 1
mv "$SIMNET_WORKDIR/starutil.held" "$SIMNET_WORKDIR/starutil"
rm -f "$release"
vt_keys x
wait_for "Esc=Quit" 30 || exit 1

# --- F8, click row 2, F9, 4, Y: marked as an alien, ALIEN after F5 -----------
address=$SIMNET_PREFIX${octets[1]}
vt_keys F8
sleep 0.5
vt_click 5 10
sleep 0.5
vt_keys F9
wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
expect_eq "the menu lists the one selected row" " CPE's Address : $address" "$(vt_row 2 | cut -c2-$((18 + ${#address})))"
vt_keys 4
wait_for "ARE YOU SURE (Y/N)" 10 || exit 1
vt_keys Y Enter
wait_for " Completed...  Any Key or Mouse to Continue..." 30 || exit 1
vt_screen | grep -qF "Marking $address as an 'Alien'" || fail "marking line"
expect_eq "Aliens.dat slot 1" "$address" "$(head -n 1 "$SIMNET_WORKDIR/network/Aliens.dat" | tr -d '\r')"
expect_eq "Aliens.dat lines" 1000 "$(wc -l <"$SIMNET_WORKDIR/network/Aliens.dat")"
expect_eq "operations.log after the marking" "mark-alien"$'\t'"$address"$'\t-\tadded' "$(tail -n 1 "$oplog" | cut -f2-)"
vt_keys x
wait_for "Esc=Quit" 30 || exit 1
vt_keys F5
wait_gone "Esc=Quit"
wait_for "Esc=Quit" 300 || exit 1
[[ $(vt_row 5) == *" 2  $address"*ALIEN* ]] || fail "row 2 shows ALIEN after F5: $(vt_row 5)"

e2e_finish PASS
