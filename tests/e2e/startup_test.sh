#!/usr/bin/env bash
# Start-up in a real terminal: the real binary in tmux shows the banner and
# the mode menu with their exact texts and colours, or only the menu when
# started with an address; answer 0, Ctrl-C, SIGTERM, SIGHUP, SIGQUIT and a
# crash signal end it, and
# whichever way it ends the terminal is left as it was found.
#   startup_test.sh VANTREL [BUILD_DIR]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/skip.sh
. "$here/lib/skip.sh"
command -v tmux >/dev/null || skip_test "tmux is not installed"
vantrel=$(realpath "${1:?path to vantrel}")
# shellcheck source=lib/tmux.sh
. "$here/lib/tmux.sh"

ulimit -c 0  # the crash signals below leave no core files
work=$(mktemp -d /tmp/vtstart.XXXXXX)
trap 'vt_stop; rm -rf -- "$work"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$1"
  failures=$((failures + 1))
}
expect_eq() { # what expected actual
  [[ $2 == "$3" ]] && return 0
  fail "$1"
  diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  /'
}
# The terminal is as it was before, and the program ended with status $2.
expect_end() { # what status
  vt_wait_exit || { fail "$1: still running"; return; }
  expect_eq "$1: exit status" "$2" "$(vt_status)"
  vt_terminal_same || fail "$1: the terminal was not put back"
}

banner=" Vantrel Version 0.99t
 =====================
 Usage : 'vantrel 10.42.23.1' to check the 10.42.23.x/24 block

 This utility will ping each IP in a Class C block (a /24) and
 then query the Firmware Version for any IP that responds to a
 ping request. You'll need to have Net-SNMP installed first in
 order for the SNMP functions to work.  Download Net-SNMP from
 http://www.net-snmp.org/download.html

 This is version .99 and its quick-n-dirty for my own internal
 purposes.  Use it at your own risk, as it may wreak havoc and
 destruction on your CPE's, or drive your network into Pon'Far


 Oh yea - you can use CTRL-BREAK to abort the program.
 ====================================================="
menu=" What Mode do you want to operate in? Pick 'Firmware', 'Management' or
 'Extended' Mode.  Using just the 'Firmware' mode will be the fastest,
 but only limited CPE information will be detected.  'Management' mode
 will detect more details (MAC/Signals/Rates) but will be a bit slower,
 while 'Extended' mode will fetch even more info from the CPEs, but it
 will take a bit more time to do all this additional work.

 Select 1=Firmware Mode, 2=Management Mode, 3=Extended Mode (0 = Quit)"
prompt=" Select 1=Firmware Mode"

# --- No address: banner, menu; the modes of the console; answer 0 ---------
vt_start "$work" "$vantrel"
vt_wait_for "$prompt" || exit 1
expect_eq "banner and menu" "$(printf '\n%s\n\n\n\n%s' "$banner" "$menu")" \
  "$(vt_screen | sed -n 1,29p)"
vt_screen_colors | sed -n 2p | grep -qF $'\e[94m' || fail "banner not light blue"
# Rows 1 (an empty banner line) and 44 were never written to: blanks in
# light grey on black from the first clear, whatever the terminal's theme.
for row in 1 44; do
  expect_eq "row $row: blank in light grey on black" $'\e[37m\e[40m'"$(printf '%115s' '')" \
    "$(vt_tmux capture-pane -p -e -N -t vt -S $((row - 1)) -E $((row - 1)))"
done
vt_screen_colors | sed -n 22p | grep -qF $'\e[32m' || fail "menu not green"
modes=$(vt_modes)
for want in cursor=1 wrap=0 mouse_any=1 mouse_sgr=1 region=0-44; do
  [[ " $modes " == *" $want "* ]] || fail "while running: $want not in: $modes"
done
expect_eq "title" "Vantrel - AP/CPE Manager - Version 0.99t" \
  "$(vt_tmux display-message -p -t vt '#{pane_title}')"
vt_type 0
vt_keys Enter
expect_end "answer 0" 0
[[ -z $(vt_screen | sed -n 1,44p | tr -d ' \n') ]] || fail "answer 0: screen not cleared"

# --- An address: no banner; 7 asks again; the address prompt; Ctrl-C ------
vt_start "$work" "$vantrel" 127.0.0.1  # a loopback block: no packet leaves this machine
vt_wait_for "$prompt" || exit 1
vt_screen | grep -qF "Vantrel Version" && fail "banner shown with an address"
vt_screen | grep -qF "What Mode do you want" || fail "no mode menu with an address"
vt_type 7
vt_keys Enter
for ((n = 0; n < 50; n++)); do
  (($(vt_screen | grep -cF "$prompt") == 2)) && break
  sleep 0.1
done
(($(vt_screen | grep -cF "$prompt") == 2)) || fail "answer 7: the prompt not asked again"
vt_keys C-c
expect_end "Ctrl-C" 130

# --- Without an address: 1, then the address prompt; Escape and keys typed
#     at it; SIGTERM -----------------------------------------------------
vt_start "$work" "$vantrel"
vt_wait_for "$prompt" || exit 1
vt_type 1
vt_keys Enter
vt_wait_for " or just RETURN by itself to quit. >" || exit 1
vt_keys Escape F5 NPage
vt_click 3 3
vt_type 'ab'
vt_keys BSpace
vt_type 'c'
vt_wait_for "to quit. > ac" 5 || fail "keys at the address prompt"
kill -TERM "$(vt_pid)"
expect_end "SIGTERM" 143

# --- SIGHUP (a dropped session), in a terminal smaller than 115x45 --------
VT_SIZE=80x24 vt_start "$work" "$vantrel"
vt_wait_for "vantrel needs a terminal of 115 x 45; this one is 80 x 24." || exit 1
kill -HUP "$(vt_pid)"
expect_end "SIGHUP in 80x24" 129
VT_SIZE=115x45

# --- Ctrl-\ (SIGQUIT) and a crash signal ----------------------------------
vt_start "$work" "$vantrel"
vt_wait_for "$prompt" || exit 1
vt_keys 'C-\'
expect_end "SIGQUIT" 131
vt_start "$work" "$vantrel" 127.0.0.1  # a loopback block: no packet leaves this machine
vt_wait_for "$prompt" || exit 1
kill -SEGV "$(vt_pid)"
expect_end "SIGSEGV" 139

# --- No terminal: a message and status 1, no waiting ----------------------
err=$(timeout 5 "$vantrel" </dev/null 2>&1 >/dev/null)
status=$?
expect_eq "no terminal: status" 1 "$status"
expect_eq "no terminal: message" "vantrel: standard input and output must be a terminal" "$err"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "startup: all passed"
