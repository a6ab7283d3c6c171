#!/usr/bin/env bash
# The CPE table in a real terminal: the real binary in tmux inside the
# simulated network draws the table of the fleet; SGR mouse reports select
# rows and start PuTTY (a logging stand-in); F5 sweeps again on the same page
# and clears the selection; Esc goes back to the address prompt.
#   table_test.sh VANTREL [BUILD_DIR]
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

ns=vtable$$
sock=vtable$$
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
trim() {
  local v=$1
  v=${v#"${v%%[! ]*}"}
  printf '%s' "${v%"${v##*[! ]}"}"
}
screen() { t capture-pane -p -t vt; }
# Row N (1-based) of the screen, with the colours as SGR sequences.
styled_row() { t capture-pane -p -e -t vt -S $(($1 - 1)) -E $(($1 - 1)); }
row() { screen | sed -n "${1}p"; }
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
  local want=91 c
  [[ $2 == yes ]] || want=37
  for c in 3 6 10; do
    expect_eq "$3 (column $c)" "$want" "$(fg_at "$1" "$c")"
  done
}
# Waits up to $2 seconds (default 60) until the screen shows $1.
wait_for() {
  local text=$1 limit=${2:-60} n
  for ((n = 0; n < limit * 10; n++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "waited for: $text"
  screen | sed 's/^/  | /'
  return 1
}
# The terminal's mouse report of a button press and release at row, column.
click() { # button row column
  t send-keys -t vt -l $'\e'"[<$1;$3;$2M"
  t send-keys -t vt -l $'\e'"[<$1;$3;$2m"
}

"$simnet" exec "$ns" tmux -L "$sock" -f /dev/null new-session -d -s vt -x 115 -y 45 \
  "cd '$SIMNET_WORKDIR' && '$vantrel' 192.0.2.1; sleep 600"
wait_for "Select 1=Firmware Mode" 20 || exit 1
t send-keys -t vt 1 Enter
wait_for "Esc=Quit" 300 || exit 1

# --- The table of the fleet -------------------------------------------------
mapfile -t octets < <(fleet_rows "$SIMNET_FLEET" | cut -f1 | sort -n)
declare -A shows
while IFS=$'\t' read -r octet _ _ _ _ _ _ show; do shows[$octet]=$show; done < <(fleet_rows "$SIMNET_FLEET")
count=${#octets[@]}
expect_eq "header" "Page 1 of 1  CPE 1 to $count" "$(row 1 | cut -c91-115 | sed 's/ *$//')"
expect_eq "headings" "IP ADDRESS" "$(row 3 | cut -c6-15)"
for ((i = 0; i < count; i++)); do
  printf -v want '%3d  %s' $((i + 1)) "$SIMNET_PREFIX${octets[i]}"
  line=$(row $((i + 4)))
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
expect_eq "footer" "Left Mouse= Select    Double Click= Putty    Right Mouse= Upload" "$(row 45 | cut -c24-87)"

# --- A left click selects: number and address turn light red ------------------
click 0 5 10
sleep 0.5
click 0 7 40
sleep 0.5
expect_selected 5 yes "row 2 selected"
expect_selected 7 yes "row 4 selected"
expect_selected 6 no "row 3 not selected"

# --- A double click toggles and starts PuTTY for that device ------------------
: >"$SIMNET_STARUTIL_LOG"
t send-keys -t vt -l $'\e'"[<0;10;6M"$'\e'"[<0;10;6m"$'\e'"[<0;10;6M"$'\e'"[<0;10;6m"
for ((n = 0; n < 50; n++)); do
  grep -q putty "$SIMNET_STARUTIL_LOG" 2>/dev/null && break
  sleep 0.1
done
expect_eq "PuTTY command line" "putty.exe '-pw' 'simpass' 'admin@$SIMNET_PREFIX${octets[2]}'" \
  "$(grep putty "$SIMNET_STARUTIL_LOG")"
expect_selected 6 yes "the double click's first press selects row 3"

# --- F10 starts the help viewer, the table stays ------------------------------
before=$(screen)
t send-keys -t vt F10
for ((n = 0; n < 50; n++)); do
  grep -q notepad "$SIMNET_STARUTIL_LOG" 2>/dev/null && break
  sleep 0.1
done
expect_eq "help command line" "notepad.exe 'readme.txt'" "$(grep notepad "$SIMNET_STARUTIL_LOG")"
expect_eq "the table stays after F10" "$before" "$(screen)"

# --- F5 sweeps again: the table comes back on page 1 without selections ------
t send-keys -t vt F5
for ((n = 0; n < 300; n++)); do
  screen | grep -qF "Esc=Quit" || break
  sleep 0.1
done
((n < 300)) || fail "F5 left the table"
wait_for "Esc=Quit" 300
expect_eq "header after F5" "Page 1 of 1  CPE 1 to $count" "$(row 1 | cut -c91-115 | sed 's/ *$//')"
expect_selected 5 no "F5 clears the selection"

# --- Esc: the address prompt ---------------------------------------------------
t send-keys -t vt Escape
wait_for "Enter the IP" 10

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS"
