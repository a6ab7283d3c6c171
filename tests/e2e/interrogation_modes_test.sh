#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# End to end on the simulated network: the real vantrel in a real terminal
# (tmux, 115x45), real ICMP, real snmpwalk against real snmpd, in modes 1, 2
# and 3. Checks the sweep's list, the identification progress lines, the host
# table rows, the vendor-tool calls and the files left in the working directory
# against what the fleet file promises.
#   interrogation_modes_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_root

e2e_vantrel "${1-}"

ns=vmodes$$
scratch=$(mktemp -d /tmp/vantrel-modes.XXXXXX)
e2e_remove_on_exit "$scratch"

# --- The terminal (the program runs inside the namespace) -------------------------
# Snapshots are taken every 50 ms; a progress line may be complete on the
# screen for less than that (the last ones: the table follows at once). The
# pane ignores the alternate screen, so each line also stays in its history.
VT_NO_ALTERNATE=1
screen_with_history() { vt_tmux capture-pane -p -S - -t vt; }

# --- What the fleet promises -------------------------------------------------------
right() { # width text: right-aligned, a longer text keeping its first characters
  local s=$2
  if ((${#s} >= $1)); then printf '%s' "${s:0:$1}"; else printf "%$1s" "$s"; fi
}
rstrip() { local s=$1; printf '%s' "${s%"${s##*[! ]}"}"; }
number_text() { if (($1 < 0)); then printf '%s' "$1"; else printf ' %s' "$1"; fi; }
dash() { [[ $1 == - ]] && printf '' || printf '%s' "$1"; }

# The start of the progress line of octet $1: the address, the octet filled to
# three places, " | Ver = ".
progress_head() {
  local pad=''
  (($1 < 100)) && pad+=' '
  (($1 < 10)) && pad+=' '
  printf '%s%s%s | Ver = ' "$SIMNET_PREFIX" "$1" "$pad"
}

# The progress row that stays on the screen for a device in mode $1; "" when the
# next address's line overwrites it.
expected_progress() { # mode octet flags descr mgmt starutil
  local mode=$1 octet=$2 flags=$3 descr=$4 mgmt=$5 starutil=$6
  local head addr=$SIMNET_PREFIX$2 row mac cards q sig nse status text
  head=$(progress_head "$octet")
  if fleet_has_flag "$flags" alien; then
    printf '%s is an ALIEN!' "$head"
  elif ! fleet_has_flag "$flags" snmpd; then
    # snmpwalk's time-out message ends the row; the vendor text goes to the
    # row below, which the next address's line overwrites.
    printf '%sTimeout: No Response from %s' "$head" "$addr"
  elif [[ $descr == *"Linux war-platform"* ]]; then
    printf ''
  elif [[ $descr == @none ]]; then
    status=${starutil%% ; *}
    text=${starutil#* ; }
    [[ $starutil == *' ; '* ]] || text=''
    case $status in
      "Server reported an error:"*) text="OLD OLDVERSION" ;;
      "Unable to talk with server"*) text=UNKNOWN ;;
      *) text=${text:0:20} ;;
    esac
    rstrip "$head$text"
  else
    row="$head${descr:0:20}...  "
    if ((mode >= 2)); then
      if [[ $mgmt == - ]]; then
        row+="  $(number_text 0) "
      else
        read -r mac cards q sig nse <<<"$mgmt"
        if [[ $mac != wpci* ]]; then
          row+="  $(number_text "$cards")  $(right 4 "$q") $(right 4 "$sig") $(right 4 "$nse")"
        fi
      fi
    fi
    rstrip "$row"
  fi
}

# --- One pass ------------------------------------------------------------------------
run_mode() { # mode password
  local mode=$1 password=$2 snaps=$scratch/mode$1
  mkdir -p "$snaps"
  echo "== mode $mode"
  if [[ -n $password ]]; then
    printf 'ovalin\r\n%s\r\n' "$password" >"$SIMNET_WORKDIR/vantrel.ini"
  else
    printf 'ovalin\r\n' >"$SIMNET_WORKDIR/vantrel.ini"
  fi
  : >"$SIMNET_STARUTIL_LOG"
  rm -f "$SIMNET_WORKDIR/canary"

  if ! e2e_start "${SIMNET_PREFIX}1" || ! vt_wait_for 'Select 1=Firmware Mode' 15; then
    fail "mode $mode: no mode menu"
    vt_stop
    return
  fi
  vt_type "$mode"
  vt_keys Enter

  # Keep every screen until the table is up: progress lines may leave the
  # screen before the table clears it.
  local n=0 deadline=$((SECONDS + 150)) table=no now=$scratch/now
  while ((SECONDS < deadline)); do
    screen_with_history >"$now"
    if ((n == 0)) || ! cmp -s "$now" "$snaps/$(printf '%05d' "$n")"; then
      n=$((n + 1))
      cp "$now" "$snaps/$(printf '%05d' "$n")"
    fi
    if tail -n 45 "$now" | grep -q 'Esc=Quit' && tail -n 45 "$now" | grep -q 'IP ADDRESS'; then
      table=yes
      break
    fi
    sleep 0.05
  done
  sleep 0.5
  screen_with_history >"$snaps/$(printf '%05d' $((n + 1)))"
  vt_screen >"$scratch/table$mode"
  [[ $table == yes ]] || fail "mode $mode: no table within 150 s"

  check_sweep "$mode" "$snaps"
  check_progress "$mode" "$snaps"
  [[ $table == yes ]] && check_table "$mode" "$scratch/table$mode"
  check_calls "$mode" "$password"
  check_files "$mode" "$password"

  # Leave as the operator does: Esc, an empty address, 0 at the mode menu.
  vt_keys Escape
  if vt_wait_for 'Enter the IP of the AP to query' 10; then
    vt_keys Enter
    vt_wait_for 'Select 1=Firmware Mode' 10 && vt_type 0 && vt_keys Enter
  fi
  if vt_wait_exit 10; then
    expect_eq "mode $mode: Esc, an empty address and 0 end vantrel" 0 "$(vt_status)"
  else
    fail "mode $mode: Esc, an empty address and 0 do not end vantrel"
  fi
  vt_stop
}

# The last snapshot holding a line that starts with $2 (a fixed text).
last_snapshot_with() { # snaps head
  local -a files=("$1"/*)
  local i
  for ((i = ${#files[@]} - 1; i >= 0; i--)); do
    if awk -v h="$2" 'index($0, h) == 1 { found = 1 } END { exit !found }' "${files[i]}"; then
      printf '%s' "${files[i]}"
      return 0
    fi
  done
  return 1
}
row_starting() { awk -v h="$2" 'index($0, h) == 1 { print; exit }' "$1"; }

check_sweep() { # mode snaps
  local snap listed
  snap=$(last_snapshot_with "$2" "Scan Results...") || { fail "mode $1: no scan results"; return; }
  listed=$(awk '/^Scan Results/ { on = 1; next } on && /^ *[0-9]+    [0-9.]+ = / { print $2 }' "$snap" |
    sort -t. -k4 -n | uniq)
  expect_eq "mode $1: the sweep lists exactly the fleet" "$fleet_addresses" "$listed"
  grep -q "^ Found $(wc -l <<<"$fleet_addresses") Alive hosts, in" "$snap" ||
    fail "mode $1: no ' Found $(wc -l <<<"$fleet_addresses") Alive hosts' line"
}

check_progress() { # mode snaps
  local mode=$1 snaps=$2 octet flags descr mgmt starutil
  local expected head snap actual next_head
  local -a rows=()
  mapfile -t rows < <(fleet_rows "$SIMNET_FLEET")
  local i
  for ((i = 0; i < ${#rows[@]}; i++)); do
    IFS=$'\t' read -r octet flags descr mgmt _ starutil _ <<<"${rows[i]}"
    head=$(progress_head "$octet")
    expected=$(expected_progress "$mode" "$octet" "$flags" "$descr" "$mgmt" "$starutil")
    if [[ -z $expected ]]; then
      # Overwritten by the next address: gone from every screen that shows it.
      IFS=$'\t' read -r octet _ <<<"${rows[i + 1]}"
      next_head=$(progress_head "$octet")
      snap=$(last_snapshot_with "$snaps" "$next_head") || continue
      [[ -n $(row_starting "$snap" "$head") ]] &&
        fail "mode $mode: the short progress line of $head was not overwritten"
      continue
    fi
    if ! snap=$(last_snapshot_with "$snaps" "$head"); then
      fail "mode $mode: no progress line for ${head%% *}"
      continue
    fi
    actual=$(row_starting "$snap" "$head")
    expect_eq "mode $mode: progress line of ${head%% *}" "$expected" "$actual"
  done
}

check_table() { # mode table_screen
  local mode=$1 table=$2 octet shows
  local fw build hw mac values apinfo q sig nse db rx tx row r=0 addr
  while IFS=$'\t' read -r octet _ _ _ _ _ _ shows; do
    r=$((r + 1))
    addr=$SIMNET_PREFIX$octet
    row=$(grep -E "^$(right 3 "$r")  ${addr//./\\.} " "$table")
    if [[ -z $row ]]; then
      fail "mode $mode: no table row $r for $addr"
      continue
    fi
    row=$(printf '%-115s' "$row")
    IFS=';' read -r fw build hw mac values apinfo <<<"$shows"
    fw=$(dash "$(fleet_trim "$fw")") build=$(dash "$(fleet_trim "$build")")
    hw=$(dash "$(fleet_trim "$hw")") mac=$(dash "$(fleet_trim "$mac")")
    read -r q sig nse <<<"$values"
    read -r db rx tx <<<"$apinfo"
    ((mode >= 2)) || { mac='' q=- sig=- nse=-; }
    ((mode >= 3)) || { db=- rx=- tx=-; }
    expect_eq "mode $mode: $addr Firmware" "${fw:0:9}" "$(rstrip "${row:82:9}")"
    expect_eq "mode $mode: $addr Build" "${build:0:7}" "$(rstrip "${row:92:7}")"
    expect_eq "mode $mode: $addr Hardware" "$hw" "$(rstrip "${row:99}")"
    if [[ $mac == MULTIPLE ]]; then
      [[ ${row:18:12} == *MULTIP* ]] || fail "mode $mode: $addr MAC shows '${row:18:12}', not MULTIPLE"
    else
      # An address of 13 characters or more, with its blank, covers the
      # first columns of the MAC field (drawn before it).
      covered=$((${#addr} > 12 ? ${#addr} - 12 : 0))
      mac=$(printf '%-12s' "$mac")
      expect_eq "mode $mode: $addr MAC" "${mac:covered}" "${row:18+covered:12-covered}"
    fi
    expect_eq "mode $mode: $addr Q% SIG NSE" \
      "$(right 3 "$(dash "$q")")|$(right 3 "$(dash "$sig")")|$(right 4 "$(dash "$nse")")" \
      "${row:46:3}|${row:50:3}|${row:54:4}"
    expect_eq "mode $mode: $addr dB RX TX" \
      "$(right 2 "$(dash "$db")")|$(right 2 "$(dash "$rx")")|$(right 2 "$(dash "$tx")")" \
      "${row:65:2}|${row:68:2}|${row:71:2}"
    [[ ${row:59:4} =~ [0-9] ]] || fail "mode $mode: $addr PING column '${row:59:4}' holds no time"
  done < <(fleet_rows "$SIMNET_FLEET")
  local rows
  rows=$(grep -cE "^[ 0-9]{3}  ${SIMNET_PREFIX//./\\.}[0-9]+ " "$table")
  expect_eq "mode $mode: one table row per device" "$(wc -l <<<"$fleet_addresses")" "$rows"
}

# The vendor tool is asked exactly for the devices whose SNMP answer is empty.
check_calls() { # mode password
  local mode=$1 password=$2 octet flags descr quoted='' expected=''
  if [[ -n $password ]]; then
    quoted=" '${password//\'/\'\\\'\'}'"
  fi
  while IFS=$'\t' read -r octet flags descr _; do
    fleet_has_flag "$flags" alien && continue
    if ! fleet_has_flag "$flags" snmpd || [[ $descr == @none ]]; then
      expected+="starutil '$SIMNET_PREFIX$octet'$quoted '-sysinfo'"$'\n'
    fi
  done < <(fleet_rows "$SIMNET_FLEET")
  expect_eq "mode $mode: vendor tool calls" "${expected%$'\n'}" "$(cat "$SIMNET_STARUTIL_LOG")"
}

check_files() { # mode password
  local mode=$1 password=$2 left
  left=$(find "$SIMNET_WORKDIR/tmp" -name '*.txt' 2>/dev/null)
  expect_eq "mode $mode: tmp/ cleaned" "" "$left"
  expect_eq "mode $mode: alive list network/${SIMNET_PREFIX}txt" \
    "$(fleet_rows "$SIMNET_FLEET" | cut -f1 | sed 's/^/ /')" \
    "$(tr -d '\r' <"$SIMNET_WORKDIR/network/${SIMNET_PREFIX}txt" 2>/dev/null)"
  [[ -e $SIMNET_WORKDIR/canary ]] && fail "mode $mode: a value in a command line ran a command"
  local -a patterns=(-e ovalin)
  [[ -n $password ]] && patterns+=(-e "$password")
  left=$(cd "$SIMNET_WORKDIR" && grep -rlF "${patterns[@]}" --exclude=vantrel.ini . 2>/dev/null)
  expect_eq "mode $mode: no file holds the community or the password" "" "$left"
}

# --- The run -----------------------------------------------------------------------------
e2e_simnet_up "$ns"
fleet_addresses=$(fleet_rows "$SIMNET_FLEET" | cut -f1 | sed "s/^/$SIMNET_PREFIX/")

run_mode 1 simpass
run_mode 2 '' # no password line: the vendor tool gets one argument fewer
# shellcheck disable=SC2016 # the password is meant to hold these literally
run_mode 3 'p$(touch canary)w;x `touch canary` '\''q'\'

e2e_finish "PASS: modes 1, 2 and 3 on the simulated network" "check(s) failed"
