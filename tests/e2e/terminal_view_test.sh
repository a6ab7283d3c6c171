#!/usr/bin/env bash
# The terminal is a view of vantrel's 115x45 screen, read from the emulator
# (tmux) while vantrel waits for the operator:
# - a window smaller than 115x45 shows one notice that says so; keys still
#   work, and once the window is large enough the exact screen is there, the
#   same, colours and all, as in a window that was large from the start;
# - on every way out (0 at the menu, Ctrl-C, SIGTERM) the shell's own screen
#   comes back with the cursor at the start of a clean line.
#   terminal_view_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_tmux
vantrel=$(realpath "${1:?path to vantrel}")
work=$(mktemp -d /tmp/vtview.XXXXXX)
e2e_remove_on_exit "$work"
prompt=" Select 1=Firmware Mode"
# Waits (bounded) until the screen with its colours is $1.
wait_screen() { # expected seconds
  local n
  for ((n = 0; n < $2 * 10; n++)); do
    [[ $(vt_screen_colors) == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}
notice() { printf 'vantrel needs a terminal of 115 x 45; this one is %s x %s. Enlarge the window.' "$1" "$2"; }
# Waits until the prompt has been asked $1 times.
wait_prompts() {
  local n
  for ((n = 0; n < 50; n++)); do
    (($(vt_screen | grep -cF "$prompt") == $1)) && return 0
    sleep 0.1
  done
  return 1
}

# --- The reference: a 115x45 window, "7" answered once ---------------------
vt_start "$work" "$vantrel"
vt_wait_for "$prompt" || exit 1
vt_type 7
vt_keys Enter
wait_prompts 2 || fail "reference: the prompt not asked again"
reference=$(vt_screen_colors)

# --- 80x24: the notice alone; keys work; enlarged: the same screen ----------
VT_SIZE=80x24 vt_start "$work" "$vantrel"
vt_wait_for "$(notice 80 24)" 10 || exit 1
expect_eq "80x24: the notice and nothing else" "$(notice 80 24)" "$(vt_screen | sed '/^$/d')"
vt_type 7
vt_keys Enter
sleep 0.5
expect_eq "80x24: still the notice after keys" "$(notice 80 24)" "$(vt_screen | sed '/^$/d')"
vt_tmux resize-window -t vt -x 115 -y 45
wait_screen "$reference" 10 || expect_eq "enlarged to 115x45: the exact screen" "$reference" "$(vt_screen_colors)"

# Narrower again (100 x 45), then back.
vt_tmux resize-window -t vt -x 100 -y 45
vt_wait_for "$(notice 100 45)" 10 || fail "100x45: no notice"
vt_tmux resize-window -t vt -x 115 -y 45
wait_screen "$reference" 10 || expect_eq "back to 115x45: the exact screen" "$reference" "$(vt_screen_colors)"
vt_type 0
vt_keys Enter
vt_wait_exit || fail "80x24 run: still running"

# --- Every way out gives the shell's screen back ----------------------------
# The pane's shell has printed two lines before vantrel starts.
VT_PREFIX=(sh -c 'printf "shell line 1\nshell line 2\n"; exec "$@"' sh)
# The shell may add its own word on how the program ended ("Terminated").
shell_back() { # what status [shell's line]
  local lines=$'shell line 1\nshell line 2' row=2
  [[ -n ${3-} ]] && lines+=$'\n'$3 && row=3
  vt_wait_exit || { fail "$1: still running"; return; }
  expect_eq "$1: exit status" "$2" "$(vt_status)"
  expect_eq "$1: the shell's screen" "$lines" "$(vt_screen | sed '/^$/d')"
  expect_eq "$1: cursor at the start of a clean line" "0,$row" \
    "$(vt_tmux display-message -p -t vt '#{cursor_x},#{cursor_y}')"
  expect_eq "$1: alternate screen left" "0" "$(vt_tmux display-message -p -t vt '#{alternate_on}')"
}
for way in 0 C-c TERM; do
  vt_start "$work" "$vantrel"
  vt_wait_for "$prompt" || exit 1
  vt_screen | grep -qF "shell line" && fail "$way: the shell's lines on vantrel's screen"
  case $way in
    0) vt_type 0; vt_keys Enter; shell_back "answer 0" 0 ;;
    C-c) vt_keys C-c; shell_back "Ctrl-C" 130 ;;
    TERM) kill -TERM "$(vt_pid)"; shell_back "SIGTERM" 143 Terminated ;;
  esac
done
VT_PREFIX=()

e2e_finish "terminal view: all passed"
