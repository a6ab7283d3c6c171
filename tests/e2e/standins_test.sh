#!/bin/bash
# The Linux stand-ins putty.exe and notepad.exe (tools/): they open a window
# of their own (a tmux window, or a terminal emulator window when a display
# is there), or do nothing; they never write to the console they are started
# from, and the PuTTY password never lands in a file, on a tmux command line
# or on the ssh command line. plink, ssh, putty and x-terminal-emulator are
# stood in by scripts that log their arguments.
#
# Every case builds the whole environment it judges: env -i, a PATH of only
# the fakes it means and links to the few system tools the stand-ins need
# (sh, tmux, less, sleep, clear), and DISPLAY, WAYLAND_DISPLAY and TMUX set or
# left out by the case. What the machine has installed (PuTTY, plink, xterm
# behind /etc/alternatives/x-terminal-emulator) never takes part.
# Usage: standins_test.sh <vantrel> <build-dir>
set -u
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
# shellcheck source=lib/tool_path.sh
. "$here/lib/tool_path.sh"
command -v tmux >/dev/null || { echo "tmux missing"; exit 1; }

work=$(mktemp -d /tmp/standins-test-XXXXXX)
sock=standins$$
servers=0
tmux_path=
tmux_env=()
# tmux run with the PATH and display of the case only: the server, its panes
# and the windows they open get that environment and nothing else.
tm() { env -i HOME="$work" TERM=xterm PATH="$tmux_path" ${tmux_env[@]+"${tmux_env[@]}"} tmux -L "$sock" "$@"; }
cleanup() {
  tm kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Stand-ins for the programs the stand-ins start: each logs "NAME ARG..."
# (arguments in brackets) to $log and, in a window, stays a while.
fakes=$work/fakes
log=$work/calls.log
mkdir -p "$fakes" "$work/site"
make_fake() {
  cat >"$fakes/$1" <<FAKE
#!/bin/sh
line=$1
for a in "\$@"; do line="\$line [\$a]"; done
printf '%s\n' "\$line" >>"$log"
echo "$1 running"
[ -z "\${TMUX-}" ] || sleep 30
FAKE
  chmod 755 "$fakes/$1"
}
make_fake ssh
make_fake x-terminal-emulator
printf 'Vantrel help for the test\r\nsecond line\r\n' >"$work/site/readme.txt"
password="se cr'et;\$(touch $work/pwned)"

# The system tools the stand-ins and the panes use, and nothing else.
tool_dir "$work/tools" sh tmux less sleep clear || exit 1
# A PATH with the fakes ssh and x-terminal-emulator but without plink and
# putty (they are added per case).
base_path=$fakes:$work/tools
# Fakes of every program the stand-ins could choose.
mkdir -p "$work/with-all"
for name in putty plink; do
  cp "$fakes/ssh" "$work/with-all/$name"
  sed -i "s/^line=ssh\$/line=$name/" "$work/with-all/$name"
done
all_path=$work/with-all:$base_path
# A clean environment: env -i with HOME and PATH, then the case's variables.
clean() { env -i HOME="$work" "$@"; }

wait_for_log() {  # PATTERN: bounded wait until the log holds a matching line
  local n
  for ((n = 0; n < 50; n++)); do
    grep -qF -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# --- Outside tmux. The documented order: a display with PuTTY, else a
# display with a terminal emulator, else nothing. One row per case: what,
# the PATH, the variables, the stand-in's call, the calls expected.
site=$work/site
outside_cases=(
  "no tmux, no display, every program installed|$all_path||putty.exe|"
  "no tmux, no display: the help|$all_path||notepad.exe|"
  "a display, no PuTTY: ssh in a terminal emulator|$base_path|DISPLAY=:99|putty.exe|x-terminal-emulator [-e] [$fakes/ssh] [admin@203.0.113.7]"
  "a Wayland display, no PuTTY|$base_path|WAYLAND_DISPLAY=wayland-0|putty.exe|x-terminal-emulator [-e] [$fakes/ssh] [admin@203.0.113.7]"
  "a display with PuTTY and a terminal emulator: PuTTY with the password|$all_path|DISPLAY=:99|putty.exe|putty [-pw] [$password] [admin@203.0.113.7]"
  "a display with PuTTY: the help in a terminal emulator|$all_path|DISPLAY=:99|notepad.exe|x-terminal-emulator [-e] [$work/tools/less] [--] [$site/readme.txt]"
  "a display with nothing to open a window|$work/tools|DISPLAY=:99|putty.exe|"
  "a display with nothing to open a window: the help|$work/tools|DISPLAY=:99|notepad.exe|"
  "a stale TMUX (no server there) and a display|$all_path|TMUX=$work/no-such-socket,1,0 DISPLAY=:99|putty.exe|putty [-pw] [$password] [admin@203.0.113.7]"
)
for row in "${outside_cases[@]}"; do
  IFS='|' read -r what case_path variables tool expected <<<"$row"
  read -r -a vars <<<"$variables"
  if [[ $tool == putty.exe ]]; then args=(-pw "$password" admin@203.0.113.7); else args=(readme.txt); fi
  : >"$log"
  out=$(cd "$site" && clean PATH="$case_path" ${vars[@]+"${vars[@]}"} "$tools/$tool" "${args[@]}" 2>&1 </dev/null)
  rc=$?
  calls=$(cat "$log")
  if [[ $rc == 0 && -z $out && $calls == "$expected" ]]; then pass "$what"
  else fail "$what: rc=$rc output=[$out] calls=[$calls], expected [$expected]"; fi
done
[[ -e $work/pwned ]] && fail "the password was run as a command"

# --- Inside tmux. The stand-ins run in pane 0 with their output on that
# pane, which must stay as it was: only the marker lines appear.
start_tmux() {  # PATH [VARIABLE=VALUE...] for the server and the panes
  tm kill-server 2>/dev/null
  servers=$((servers + 1))
  sock=standins$$-$servers
  tmux_path=$1
  shift
  tmux_env=("$@")
  tm -f /dev/null new-session -d -s t -x 100 -y 30 -c "$work/site" "sleep 120" || return 1
}
# In pane 0 of session t: runs the command line, then prints the marker.
run_in_pane() {
  tm respawn-pane -k -t t:0 -c "$work/site" \
    "clear; printf 'BEFORE\n'; $1; printf 'AFTER rc=%s\n' \$?; sleep 120"
  local n
  for ((n = 0; n < 50; n++)); do
    tm capture-pane -p -t t:0 | grep -q '^AFTER' && return 0
    sleep 0.1
  done
  return 1
}
pane0_clean() {  # the pane shows BEFORE, AFTER rc=0, nothing else
  local text
  text=$(tm capture-pane -p -t t:0 | sed '/^$/d')
  [[ $text == $'BEFORE\nAFTER rc=0' ]] || { echo "pane 0: [$text]"; return 1; }
}
quoted_password=$(printf '%q' "$password")

# putty_in_tmux WHAT PATH ADDRESS EXPECTED: in a fresh tmux server with PATH
# and a display, putty.exe with the password for admin@ADDRESS leaves its
# console as it was and makes exactly the call EXPECTED, in a window.
putty_in_tmux() {
  start_tmux "$2" DISPLAY=:99 || { echo "cannot start tmux"; exit 1; }
  : >"$log"
  run_in_pane "$tools/putty.exe -pw $quoted_password admin@$3" || fail "$1: putty.exe did not end"
  pane0_clean || fail "$1: putty.exe wrote to its console"
  if wait_for_log "${4%% *}" && [[ $(cat "$log") == "$4" ]]; then pass "$1"
  else fail "$1: calls were: $(cat "$log")"; fi
}

# Inside tmux a tmux window comes first, even with a display and a terminal
# emulator there. ssh, when no PuTTY client is installed: the password is not
# used.
putty_in_tmux "in tmux with a display, without PuTTY: a tmux window with ssh" \
  "$base_path" 203.0.113.7 "ssh [admin@203.0.113.7]"
windows=$(tm list-windows -t t -F '#{window_name}|#{pane_start_command}')
grep -q '^admin@203.0.113.7|' <<<"$windows" || fail "no window named admin@203.0.113.7: $windows"
index=$(tm list-windows -t t -F '#{window_index} #{window_name}' | awk '$2 == "admin@203.0.113.7" {print $1}')
[[ -n $index ]] && tm kill-window -t "t:$index"

# PuTTY without plink: a tmux window running PuTTY, which gets the password
# through a paste buffer as plink does below.
mkdir -p "$work/with-putty"
cp "$work/with-all/putty" "$work/with-putty/putty"
putty_in_tmux "in tmux with a display and PuTTY, no plink: a tmux window with PuTTY" \
  "$work/with-putty:$base_path" 203.0.113.10 "putty [-pw] [$password] [admin@203.0.113.10]"

# Everything installed: plink (PuTTY's terminal client) in a tmux window gets
# the password through a paste buffer that the window empties at once; no
# tmux command line carries it.
putty_in_tmux "in tmux with plink: the password arrives intact" \
  "$all_path" 203.0.113.8 "plink [-pw] [$password] [admin@203.0.113.8]"
commands=$(tm list-windows -a -F '#{pane_start_command}')
grep -qF "se cr" <<<"$commands" && fail "the password is on a tmux command line: $commands"
buffers=$(tm list-buffers 2>/dev/null)
[[ -z $buffers ]] && pass "no paste buffer left" || fail "paste buffers left: $buffers"
[[ -e $work/pwned ]] && fail "the password was run as a command"

# An empty password leaves no argument: "putty.exe -pw admin@ADDRESS".
: >"$log"
run_in_pane "$tools/putty.exe -pw admin@203.0.113.9" || fail "putty.exe without password did not end"
if wait_for_log "plink" && [[ $(cat "$log") == "plink [admin@203.0.113.9]" ]]; then
  pass "an empty password: plink asks for it itself"
else fail "empty password: $(cat "$log")"; fi

# A target that could split a command line opens nothing.
: >"$log"
windows_before=$(tm list-windows -t t | wc -l)
run_in_pane "$tools/putty.exe -pw x 'admin@203.0.113.9;touch $work/pwned'" || fail "bad target did not end"
pane0_clean || fail "bad target wrote to the console"
sleep 0.3
[[ $(tm list-windows -t t | wc -l) == "$windows_before" && ! -s $log ]] \
  && pass "a target with shell characters opens nothing" || fail "a bad target started something"

# notepad.exe: a tmux window with less showing the file, CR LF ends as line
# ends; the terminal emulator there is not used.
: >"$log"
run_in_pane "$tools/notepad.exe readme.txt" || fail "notepad.exe in tmux did not end"
pane0_clean || fail "notepad.exe wrote to its console"
shown=
for ((n = 0; n < 50; n++)); do
  index=$(tm list-windows -t t -F '#{window_index} #{window_name}' | awk '$2 == "readme.txt" {print $1}')
  [[ -n $index ]] && shown=$(tm capture-pane -p -t "t:$index" 2>/dev/null | head -2)
  [[ $shown == *second* ]] && break
  sleep 0.1
done
if [[ $shown == $'Vantrel help for the test\nsecond line' ]]; then pass "notepad.exe shows the help in less"
else fail "notepad.exe window shows: [$shown]"; fi
[[ -s $log ]] && fail "notepad.exe in tmux started: $(cat "$log")"
run_in_pane "$tools/notepad.exe missing.txt" || fail "notepad.exe of a missing file did not end"
pane0_clean || fail "notepad.exe of a missing file wrote to its console"

# Nothing was written into the working directory, and no file holds the
# password (the fakes' log aside).
left=$(cd "$work/site" && ls -A)
[[ $left == readme.txt ]] || fail "files left in the working directory: $left"
if grep -rlF -- "se cr'et" "$work" /tmp/tmux-"$(id -u)" 2>/dev/null | grep -vx "$log"; then
  fail "a file holds the password"
fi

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "all stand-in checks passed"
