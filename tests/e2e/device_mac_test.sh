#!/usr/bin/env bash
# A device whose MAC text holds CR LF (served by a real snmpd, read by the
# real snmpwalk) cannot add a line to network/MAC_Info.dat: a real Fetch
# host names (F9 6 Y, the real companion program) on the real binary in
# tmux leaves 1000 CR LF lines, the device's MAC on one of them without its
# line end, and no forged pair. The fetched name of the other device
# replaces the name an earlier run saved for its MAC.
#   device_mac_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux

vantrel=$(realpath "${1:?path to vantrel}")
fleet=$(mktemp /tmp/vtmac-fleet.XXXXXX)
e2e_remove_on_exit "$fleet"
# "000D8B" CR LF "FFFFFFFFFFFFinjected", as the bytes of the MAC object.
hostile=0x3030304438420d0a464646464646464646464646696e6a6563746564
cat >"$fleet" <<FLEET
1 | snmpd | StarOS 3.6.2 build 4410 ap-core [XSCALE-AP] | 000D8B1A0001 1 87 -61 -97 | - | = | = | -
2 | snmpd | StarOS 3.6.2 build 4410 cpe [MIPS-CPE]     | $hostile 1 72 -70 -96      | - | = | = | -
FLEET
e2e_simnet_up vmac$$ --fleet "$fleet"
companion=$(dirname "$vantrel")/vuvaravozid.exe
[[ -x $companion ]] || { echo "FAIL: no companion program at $companion"; exit 1; }
ln -s "$companion" "$SIMNET_WORKDIR/vuvaravozid.exe"  # found in the working directory
# An earlier run saved the first device with an old name.
{
  printf '000D8B1A0001  old-name\r\n'
  for ((k = 2; k <= 1000; k++)); do printf '%14s\r\n' ''; done
} >"$SIMNET_WORKDIR/network/MAC_Info.dat"

e2e_open_table 2 "${SIMNET_PREFIX}1"
vt_click 4 10  # row 1: the first device
sleep 0.5
vt_keys F9
wait_for "Batch Menu:  ESC=Exit" 10 || exit 1
vt_keys 6
wait_for "FETCH THE 'HOSTNAME' OF THESE UNITS.  ARE YOU SURE (Y/N)" 10 || exit 1
vt_keys Y Enter
wait_for " Completed...  Any Key or Mouse to Continue..." 60 || exit 1

file=$SIMNET_WORKDIR/network/MAC_Info.dat
expect_eq "MAC_Info.dat lines" 1000 "$(wc -l <"$file")"
expect_eq "lines without CR LF" 0 "$(grep -cv $'\r$' "$file")"
expect_eq "line 1: the fetched name replaced the old one" "000D8B1A0001  radio-1" "$(sed -n 1p "$file" | tr -d '\r')"
expect_eq "line 2: the hostile MAC as one line" "000D8BFFFFFFFFFFFFinjected  " "$(sed -n 2p "$file" | tr -d '\r')"
expect_eq "forged pairs" 0 "$(grep -c '^FFFFFFFFFFFFinjected' "$file")"
vt_keys x
wait_for "Esc=Quit" 30 || exit 1

e2e_finish "device MAC: all cases passed"
