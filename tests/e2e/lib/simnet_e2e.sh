# shellcheck shell=bash source-path=SCRIPTDIR
# tests/e2e/lib/simnet_e2e.sh: what the end-to-end tests on the simulated
# radio network share. Source it from a test script in tests/e2e; it sources
# tests/simnet/fleet.sh and tests/e2e/lib/tmux.sh and sets an EXIT trap
# (e2e_cleanup) that ends the tmux server (vt_stop), takes down the network
# named to e2e_simnet_up or e2e_down_on_exit and removes the folders named to
# e2e_remove_on_exit. Nothing else is touched.
#
#   root, simnet              the source tree and tests/simnet/simnet.sh
#   e2e_need_root [WHAT]      ends the test as skipped (status 77) unless run as
#                             root; WHAT (default "the simulated network") is
#                             named in the message
#   e2e_need_tmux [fail]      ends the test as skipped (77) without tmux, or as
#                             failed (status 1) when "fail" is given
#   e2e_remove_on_exit DIR    removes the folder DIR on exit
#   e2e_down_on_exit NAME     takes the network NAME down on exit
#   e2e_simnet_up NAME [ARGS...]
#                             brings the network NAME up (simnet.sh up NAME
#                             ARGS) and exports its SIMNET_* variables; the
#                             test fails at once when it does not come up
#   e2e_start ADDRESS         starts vantrel ($vantrel) with ADDRESS inside
#                             the network, in its working directory, in a
#                             tmux pane (vt_start)
#   e2e_open_table MODE ADDRESS
#                             e2e_start, MODE at the mode menu, then waits for
#                             the table; the test fails at once when either
#                             does not come
#   fail WHAT                 prints "FAIL: WHAT" and counts it in $failures
#   expect_eq WHAT EXPECTED ACTUAL
#                             fails WHAT, showing both, when they differ
#   wait_for TEXT [SECS]      vt_wait_for, counted as a failure on time-out
#   wait_gone TEXT [SECS]     waits (default 30 s) until the screen no longer
#                             shows TEXT; 1 on time-out
#   styled_row N              row N (from 1) with its colours as SGR
#                             sequences, as the row alone is captured (each
#                             row starts from the default colours)
#   e2e_finish PASS_TEXT [FAIL_TEXT]
#                             ends the test: "PASS_TEXT" and status 0 when
#                             nothing failed, else "$failures FAIL_TEXT"
#                             (default "failure(s)") and status 1

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
simnet=$root/tests/simnet/simnet.sh
# shellcheck source=../../simnet/fleet.sh
. "$root/tests/simnet/fleet.sh"
# shellcheck source=tmux.sh
. "$root/tests/e2e/lib/tmux.sh"
# shellcheck source=skip.sh
. "$root/tests/e2e/lib/skip.sh"

failures=0
E2E_NS=
E2E_TEMP_DIRS=()

e2e_cleanup() {
  vt_stop
  [[ -n $E2E_NS ]] && "$simnet" down "$E2E_NS" >/dev/null 2>&1
  local dir
  for dir in ${E2E_TEMP_DIRS[@]+"${E2E_TEMP_DIRS[@]}"}; do rm -rf -- "$dir"; done
  return 0
}
trap e2e_cleanup EXIT

# shellcheck disable=SC2120 # WHAT is optional
e2e_need_root() {
  skip_unless_root "${1:-the simulated network} (network namespaces)"
}

# shellcheck disable=SC2120 # "fail" is optional
e2e_need_tmux() {
  command -v tmux >/dev/null && return 0
  if [[ ${1-} == fail ]]; then
    echo "FAIL: tmux is not installed"
    exit 1
  fi
  skip_test "tmux is not installed"
}

e2e_remove_on_exit() { E2E_TEMP_DIRS+=("$1"); }

e2e_down_on_exit() { E2E_NS=$1; }

e2e_simnet_up() { # name [args...]
  local exports
  E2E_NS=$1
  if ! exports=$("$simnet" up "$@"); then
    echo "FAIL: simnet up"
    exit 1
  fi
  eval "$exports"
}

# vt_start reads VT_PREFIX; the test script sets vantrel.
# shellcheck disable=SC2034,SC2154
e2e_start() { # address
  VT_PREFIX=("$simnet" exec "$E2E_NS")
  vt_start "$SIMNET_WORKDIR" "$vantrel" "$1"
}

e2e_open_table() { # mode address
  e2e_start "$2" || exit 1
  wait_for "Select 1=Firmware Mode" 20 || exit 1
  vt_keys "$1" Enter
  wait_for "Esc=Quit" 300 || exit 1
}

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

wait_for() { # text [seconds]
  vt_wait_for "$@" || { fail "waited for: $1"; return 1; }
}

wait_gone() { # text [seconds]
  local text=$1 limit=${2:-30} n
  for ((n = 0; n < limit * 10; n++)); do
    vt_screen | grep -qF -- "$text" || return 0
    sleep 0.1
  done
  return 1
}

# wait_file NAME [exists]: bounded wait until $work (the test's working
# directory) holds NAME with something in it, or at all with "exists".
wait_file() {
  local n
  for ((n = 0; n < 300; n++)); do
    [[ -s $work/$1 || ${2-} == exists && -e $work/$1 ]] && return 0
    sleep 0.1
  done
  fail "the tool never wrote $1"
  return 1
}

# One letter of a process's state (R, S, T, Z...); nothing when it is gone.
process_state() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1; }

# process_ended PID: bounded wait until the process is gone, or a zombie
# nobody has reaped yet.
process_ended() {
  local n state
  for ((n = 0; n < 100; n++)); do
    state=$(process_state "$1")
    [[ -z $state || $state == Z ]] && return 0
    sleep 0.1
  done
  return 1
}

# e2e_vantrel [PATH]: vantrel= the binary (default build/src/vantrel) as an
# absolute path; the test fails at once when it is not there.
e2e_vantrel() {
  vantrel=${1:-$root/build/src/vantrel}
  [[ -x $vantrel ]] || { echo "FAIL: no vantrel binary at $vantrel"; exit 1; }
  vantrel=$(cd "$(dirname "$vantrel")" && pwd)/$(basename "$vantrel")
}

# e2e_resize_round_trip WHAT: the window made too small shows the size notice
# at once, and made large again shows the same screen, colours included.
e2e_resize_round_trip() {
  local before n
  before=$(vt_screen_colors)
  vt_tmux resize-window -t vt -x 100 -y 45
  wait_for "vantrel needs a terminal of 115 x 45; this one is 100 x 45." 10
  vt_tmux resize-window -t vt -x 115 -y 45
  for ((n = 0; n < 100; n++)); do
    [[ $(vt_screen_colors) == "$before" ]] && break
    sleep 0.1
  done
  expect_eq "$1: the same screen after the window was too small" "$before" "$(vt_screen_colors)"
}

styled_row() { vt_tmux capture-pane -p -e -t vt -S $(($1 - 1)) -E $(($1 - 1)); }

e2e_finish() { # pass-text [fail-text]
  if ((failures)); then
    echo "$failures ${2:-failure(s)}"
    exit 1
  fi
  echo "$1"
  exit 0
}
