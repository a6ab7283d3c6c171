#!/usr/bin/env bash
# The CPE table in a real terminal: the real binary in tmux inside the
# simulated network draws the table of the fleet; SGR mouse reports select
# rows and start PuTTY (a logging stand-in); F5 sweeps again on the same page
# and clears the selection; Esc goes back to the address prompt.
#   table_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root
e2e_need_tmux

vantrel=$(realpath "${1:?path to vantrel}")
e2e_simnet_up vtable$$ --logging-viewers

trim() {
  local v=$1
  v=${v#"${v%%[! ]*}"}
  printf '%s' "${v%"${v##*[! ]}"}"
}
# The foreground SGR code (30..37, 90..97; 39 for the default) in force at
# row, column.
fg_at() {
  styled_row "$1" | perl -ne '
    my ($want, $col, $fg) = ('"$2"', 0, 39);
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        for my $p (split /;/, ($1 eq "" ? "0" : $1)) {
          $fg = 39 if $p == 0 || $p == 39;
          $fg = $p if ($p >= 30 && $p <= 37) || ($p >= 90 && $p <= 97);
        }
      } elsif (s/^\e\[[0-9;]*[A-Za-z]//) {
      } else {
        s/^.//s; $col++;
        if ($col == $want) { print $fg; exit }
      }
    }'
}
# Light red (PC 12 is bright red, SGR 91) for the row number and address of
# screen row $1, or light grey (SGR 37) when $2 is "grey".
expect_selected() { # row yes|no what
  local want=91 c n
  [[ $2 == yes ]] || want=37
  # The redraw may reach the pane a moment after the click.
  for ((n = 0; n < 50; n++)); do
    [[ $(fg_at "$1" 3) == "$want" ]] && break
    sleep 0.1
  done
  for c in 3 6 10; do
    expect_eq "$3 (column $c)" "$want" "$(fg_at "$1" "$c")"
  done
}

e2e_open_table 1 "${SIMNET_PREFIX}1"

# --- The table of the fleet -------------------------------------------------
mapfile -t octets < <(fleet_rows "$SIMNET_FLEET" | cut -f1 | sort -n)
declare -A shows
while IFS=$'\t' read -r octet _ _ _ _ _ _ show; do shows[$octet]=$show; done < <(fleet_rows "$SIMNET_FLEET")
count=${#octets[@]}
expect_eq "header" "Page 1 of 1  CPE 1 to $count" "$(vt_row 1 | cut -c91-115 | sed 's/ *$//')"
expect_eq "headings" "IP ADDRESS" "$(vt_row 3 | cut -c6-15)"
for ((i = 0; i < count; i++)); do
  printf -v want '%3d  %s' $((i + 1)) "$SIMNET_PREFIX${octets[i]}"
  line=$(vt_row $((i + 4)))
  expect_eq "row $((i + 1))" "$want" "${line:0:$((5 + ${#SIMNET_PREFIX} + ${#octets[i]}))}"
  # Mode 1 fills firmware, build and hardware: firmware in its 9 places,
  # hardware from column 100.
  IFS=';' read -r firmware _ hardware _ <<<"${shows[${octets[i]}]}"
  firmware=$(trim "$firmware") hardware=$(trim "$hardware")
  [[ $firmware == - ]] && firmware=''
  [[ $hardware == - ]] && hardware=''
  expect_eq "row $((i + 1)) firmware" "${firmware:0:9}" "$(trim "${line:82:9}")"
  [[ -n $hardware ]] && expect_eq "row $((i + 1)) hardware" "$hardware" "$(trim "${line:99:16}")"
done
expect_eq "footer" "Left Mouse= Select    Double Click= Putty    Right Mouse= Upload" "$(vt_row 45 | cut -c24-87)"

# --- A left click selects: number and address turn light red ------------------
vt_click 5 10
sleep 0.5
vt_click 7 40
sleep 0.5
expect_selected 5 yes "row 2 selected"
expect_selected 7 yes "row 4 selected"
expect_selected 6 no "row 3 not selected"

# --- A double click toggles and starts PuTTY for that device ------------------
: >"$SIMNET_STARUTIL_LOG"
vt_type $'\e'"[<0;10;6M"$'\e'"[<0;10;6m"$'\e'"[<0;10;6M"$'\e'"[<0;10;6m"
for ((n = 0; n < 50; n++)); do
  grep -q putty "$SIMNET_STARUTIL_LOG" 2>/dev/null && break
  sleep 0.1
done
expect_eq "PuTTY command line" "putty.exe '-pw' 'simpass' 'admin@$SIMNET_PREFIX${octets[2]}'" \
  "$(grep putty "$SIMNET_STARUTIL_LOG")"
expect_selected 6 yes "the double click's first press selects row 3"

# --- F10 starts the help viewer, the table stays ------------------------------
before=$(vt_screen)
vt_keys F10
for ((n = 0; n < 50; n++)); do
  grep -q notepad "$SIMNET_STARUTIL_LOG" 2>/dev/null && break
  sleep 0.1
done
expect_eq "help command line" "notepad.exe 'readme.txt'" "$(grep notepad "$SIMNET_STARUTIL_LOG")"
expect_eq "the table stays after F10" "$before" "$(vt_screen)"

# --- F5 sweeps again: the table comes back on page 1 without selections ------
vt_keys F5
wait_gone "Esc=Quit" || fail "F5 left the table"
wait_for "Esc=Quit" 300
expect_eq "header after F5" "Page 1 of 1  CPE 1 to $count" "$(vt_row 1 | cut -c91-115 | sed 's/ *$//')"
expect_selected 5 no "F5 clears the selection"

# --- Esc: the address prompt ---------------------------------------------------
vt_keys Escape
wait_for "Enter the IP" 10

e2e_finish PASS
