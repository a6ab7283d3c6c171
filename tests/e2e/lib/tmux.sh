# tests/e2e/lib/tmux.sh: the real vantrel in a real terminal (tmux).
#
# Source it from a test script; every function works on one pane of a tmux
# server of its own (private socket vt<pid>-<n>, a new name for each
# vt_start, so a new server never meets one still ending), which vt_stop
# (also run on exit: the library sets an EXIT trap; a script with a trap of
# its own calls vt_stop in it) ends, waiting for it to go, together with the
# files it made. Nothing else is touched.
#
#   vt_start WORKDIR VANTREL [ARGS...]
#       Starts VANTREL with ARGS in WORKDIR in a fresh pane, 115x45 unless
#       VT_SIZE is set (e.g. VT_SIZE=80x24). VT_PREFIX, an array, is put in
#       front of the command: VT_PREFIX=(ip netns exec NAME). Before and
#       after the program the pane records `stty -g` and the terminal's
#       modes (cursor shown, line wrap, mouse reporting, scroll region...).
#       With VT_NO_ALTERNATE=1 the pane ignores the alternate screen, so what
#       scrolls or is cleared away stays in its history (capture -S -).
#   vt_keys KEY...            tmux key names: Enter, C-c, Escape, F5, NPage, 0 ...
#   vt_type TEXT              TEXT as typed, byte for byte
#   vt_click ROW COL [left|right]
#                             a mouse press and release as SGR reports
#   vt_move ROW COL           a mouse move as an SGR report
#   vt_screen                 the screen as text, one line per row
#   vt_screen_colors          the same with the colours as SGR sequences
#   vt_row N                  row N (from 1) of vt_screen
#   vt_wait_for TEXT [SECS]   waits (default 20 s) until the screen shows
#                             TEXT; on time-out prints the screen, returns 1
#   vt_wait_exit [SECS]       waits (default 20 s) until the program ends
#   vt_status                 its exit status (128+N after signal N)
#   vt_pid                    its process id
#   vt_modes                  the pane's terminal modes now
#   vt_terminal_same          0 when `stty -g` and the modes after the
#                             program are those before it; else says why
#   vt_back_to_table          selects window 0 (the windows the stand-ins
#                             open take the focus)
#   vt_window_of NAME         the index of the window NAME ("" when none)
#   vt_wait_window_text NAME TEXT [-i]
#                             waits (10 s) until window NAME shows TEXT
#                             (-i: in any case); 1 on time-out
#   vt_stop                   ends the tmux server and removes the files
#
# Needs tmux; a script should skip when `command -v tmux` fails.

VT_SOCKET=
VT_SERIAL=0
VT_DIR=
VT_SIZE=${VT_SIZE:-115x45}

# What vt_terminal_same compares, as tmux reports it for the pane.
VT_MODE_FORMAT='cursor=#{cursor_flag} wrap=#{wrap_flag} insert=#{insert_flag} origin=#{origin_flag} keypad=#{keypad_flag} cursor_keys=#{keypad_cursor_flag} mouse_any=#{mouse_any_flag} mouse_button=#{mouse_button_flag} mouse_standard=#{mouse_standard_flag} mouse_sgr=#{mouse_sgr_flag} mouse_utf8=#{mouse_utf8_flag} region=#{scroll_region_upper}-#{scroll_region_lower} alternate=#{alternate_on}'

vt_tmux() { tmux -L "$VT_SOCKET" "$@"; }

vt_stop() {
  if [[ -n $VT_DIR ]]; then
    # kill-server returns before the server has gone: wait (bounded) for its
    # process to end, so nothing of it outlives the test.
    local server n
    server=$(vt_tmux display-message -p '#{pid}' 2>/dev/null)
    vt_tmux kill-server 2>/dev/null || true
    if [[ $server =~ ^[0-9]+$ ]]; then
      for ((n = 0; n < 100; n++)); do
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
      done
    fi
    rm -rf -- "$VT_DIR"
    VT_DIR=
  fi
}
trap vt_stop EXIT

vt_start() {
  local workdir=$1
  shift
  vt_stop
  VT_SERIAL=$((VT_SERIAL + 1))
  VT_SOCKET=vt$$-$VT_SERIAL
  VT_DIR=$(mktemp -d /tmp/vt.XXXXXX)
  # The pane's program: records the terminal, runs vantrel under its own
  # process id (exec), records the terminal again, then stays so the pane
  # can still be read.
  cat >"$VT_DIR/pane.sh" <<'PANE'
dir=$1 socket=$2 format=$3 workdir=$4
shift 4
modes() { tmux -L "$socket" display-message -p -t "$TMUX_PANE" "$format"; }
stty -g >"$dir/stty.before"
modes >"$dir/modes.before"
cd "$workdir" || exit 99
sh -c 'echo $$ >"$0"; exec "$@"' "$dir/pid" "$@"
status=$?
stty -g >"$dir/stty.after"
modes >"$dir/modes.after"
echo "$status" >"$dir/status"
exec sleep 3600
PANE
  local conf=/dev/null
  if [[ ${VT_NO_ALTERNATE-} == 1 ]]; then
    conf=$VT_DIR/tmux.conf
    echo 'set-window-option -g alternate-screen off' >"$conf"
  fi
  local command
  printf -v command '%q ' bash --norc --noprofile "$VT_DIR/pane.sh" "$VT_DIR" "$VT_SOCKET" \
    "$VT_MODE_FORMAT" "$workdir" ${VT_PREFIX[@]+"${VT_PREFIX[@]}"} "$@"
  vt_tmux -f "$conf" new-session -d -s vt -x "${VT_SIZE%x*}" -y "${VT_SIZE#*x}" "$command"
  local n
  for ((n = 0; n < 100; n++)); do
    [[ -s $VT_DIR/pid ]] && return 0
    sleep 0.05
  done
  echo "vt_start: the program did not start" >&2
  return 1
}

vt_keys() { vt_tmux send-keys -t vt "$@"; }
vt_type() { vt_tmux send-keys -t vt -l -- "$1"; }

vt_click() { # ROW COL [left|right]
  local button=0
  [[ ${3:-left} == right ]] && button=2
  vt_type $'\e'"[<$button;$2;$1M"
  vt_type $'\e'"[<$button;$2;$1m"
}

vt_move() { vt_type $'\e'"[<35;$2;$1M"; }

vt_screen() { vt_tmux capture-pane -p -t vt; }
vt_screen_colors() { vt_tmux capture-pane -p -e -t vt; }
vt_row() { vt_screen | sed -n "${1}p"; }

vt_back_to_table() { vt_tmux select-window -t vt:0; }
vt_window_of() {
  vt_tmux list-windows -t vt -F '#{window_index} #{window_name}' | awk -v n="$1" '$2 == n {print $1; exit}'
}
vt_wait_window_text() {
  local n index
  for ((n = 0; n < 100; n++)); do
    index=$(vt_window_of "$1")
    [[ -n $index ]] && vt_tmux capture-pane -p -t "vt:$index" | grep -qF ${3:-} -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
vt_modes() { vt_tmux display-message -p -t vt "$VT_MODE_FORMAT"; }
vt_pid() { cat "$VT_DIR/pid"; }

vt_wait_for() { # TEXT [SECONDS]
  local text=$1 limit=${2:-20} n
  for ((n = 0; n < limit * 10; n++)); do
    vt_screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $text" >&2
  vt_screen | sed 's/^/  | /' >&2
  return 1
}

vt_wait_exit() { # [SECONDS]
  local limit=${1:-20} n
  for ((n = 0; n < limit * 10; n++)); do
    [[ -s $VT_DIR/status ]] && return 0
    sleep 0.1
  done
  echo "timed out waiting for the program to end" >&2
  return 1
}

vt_status() { cat "$VT_DIR/status"; }

vt_terminal_same() {
  local same=0
  if ! cmp -s "$VT_DIR/stty.before" "$VT_DIR/stty.after"; then
    echo "stty -g before: $(cat "$VT_DIR/stty.before")" >&2
    echo "stty -g after:  $(cat "$VT_DIR/stty.after")" >&2
    same=1
  fi
  if ! cmp -s "$VT_DIR/modes.before" "$VT_DIR/modes.after"; then
    echo "modes before: $(cat "$VT_DIR/modes.before")" >&2
    echo "modes after:  $(cat "$VT_DIR/modes.after")" >&2
    same=1
  fi
  return $same
}
