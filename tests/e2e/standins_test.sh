#!/bin/bash
# The Linux stand-ins putty.exe and notepad.exe (tools/): they open a window
# of their own (a tmux window, or a terminal emulator window when a display
# is there), or do nothing; they never write to the console they are started
# from, and the PuTTY password never lands in a file, on a tmux command line
# or on the ssh command line. plink, ssh, putty and x-terminal-emulator are
# stood in by scripts that log their arguments.
# Usage: standins_test.sh <vantrel> <build-dir>
set -u
here=$(cd "$(dirname "$0")" && pwd)
tools=$(cd "$here/../../tools" && pwd)
command -v tmux >/dev/null || { echo "tmux missing"; exit 1; }

work=$(mktemp -d /tmp/standins-test-XXXXXX)
sock=standins$$
servers=0
tmux_path=
# tmux run with the PATH of the case: a new window takes the PATH of the
# client that asks for it.
tm() { PATH=$tmux_path tmux -L "$sock" "$@"; }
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

# A PATH with the fakes but without plink and putty (they are added per case).
base_path=$fakes:/usr/local/bin:/usr/bin:/bin

wait_for_log() {  # PATTERN: bounded wait until the log holds a matching line
  local n
  for ((n = 0; n < 50; n++)); do
    grep -qF -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# --- No tmux, no display: nothing is started, nothing is written.
: >"$log"
for tool in putty.exe notepad.exe; do
  out=$(cd "$work/site" && env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY PATH="$base_path" \
    "$tools/$tool" -pw "$password" admin@192.0.2.7 2>&1)
  rc=$?
  if [[ $rc == 0 && -z $out ]]; then pass "$tool without tmux or display exits 0 quietly"
  else fail "$tool without tmux or display: rc=$rc output=[$out]"; fi
done
out=$(cd "$work/site" && env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY PATH="$base_path" \
  "$tools/notepad.exe" readme.txt 2>&1)
[[ $? == 0 && -z $out ]] || fail "notepad.exe readme.txt without tmux or display: [$out]"
[[ -s $log ]] && fail "programs were started without tmux or display: $(cat "$log")"

# --- A display: a terminal emulator window (ssh without the password), or
# PuTTY itself with -pw when it is installed.
: >"$log"
(cd "$work/site" && env -u TMUX DISPLAY=:99 PATH="$base_path" \
  "$tools/putty.exe" -pw "$password" admin@192.0.2.7 >"$work/out" 2>&1 </dev/null)
(cd "$work/site" && env -u TMUX DISPLAY=:99 PATH="$base_path" \
  "$tools/notepad.exe" readme.txt >>"$work/out" 2>&1 </dev/null)
expected="x-terminal-emulator [-e] [ssh] [admin@192.0.2.7]
x-terminal-emulator [-e] [less] [--] [$work/site/readme.txt]"
if [[ $(cat "$log") == "$expected" ]]; then pass "with a display: terminal emulator windows"
else fail "with a display, calls were:"$'\n'"$(cat "$log")"; fi
[[ -s $work/out ]] && fail "output with a display: $(cat "$work/out")"

mkdir -p "$work/with-putty"
cp "$fakes/ssh" "$work/with-putty/putty"
sed -i 's/^line=ssh$/line=putty/' "$work/with-putty/putty"
: >"$log"
(cd "$work/site" && env -u TMUX DISPLAY=:99 PATH="$work/with-putty:$base_path" \
  "$tools/putty.exe" -pw "$password" admin@192.0.2.7 >"$work/out" 2>&1 </dev/null)
if [[ $(cat "$log") == "putty [-pw] [$password] [admin@192.0.2.7]" ]]; then
  pass "with a display and PuTTY installed: PuTTY gets the password"
else fail "PuTTY with a display: $(cat "$log")"; fi

# --- Inside tmux. The stand-ins run in pane 0 with their output on that
# pane, which must stay as it was: only the marker lines appear.
start_tmux() {  # PATH for the server and the panes
  tm kill-server 2>/dev/null
  servers=$((servers + 1))
  sock=standins$$-$servers
  tmux_path=$1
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

# ssh, when no PuTTY client is installed: the password is not used.
start_tmux "$base_path" || { echo "cannot start tmux"; exit 1; }
: >"$log"
run_in_pane "$tools/putty.exe -pw $quoted_password admin@192.0.2.7" || fail "putty.exe in tmux did not end"
pane0_clean && pass "putty.exe in tmux leaves its console untouched" || fail "putty.exe wrote to its console"
if wait_for_log "ssh [admin@192.0.2.7]" && [[ $(cat "$log") == "ssh [admin@192.0.2.7]" ]]; then
  pass "in tmux without PuTTY: a window with ssh admin@192.0.2.7"
else fail "in tmux, calls were: $(cat "$log")"; fi
windows=$(tm list-windows -t t -F '#{window_name}|#{pane_start_command}')
grep -q '^admin@192.0.2.7|' <<<"$windows" || fail "no window named admin@192.0.2.7: $windows"
index=$(tm list-windows -t t -F '#{window_index} #{window_name}' | awk '$2 == "admin@192.0.2.7" {print $1}')
[[ -n $index ]] && tm kill-window -t "t:$index"

# plink (PuTTY's terminal client) gets the password through a paste buffer
# that the window empties at once; no tmux command line carries it.
mkdir -p "$work/with-plink"
cp "$fakes/ssh" "$work/with-plink/plink"
sed -i 's/^line=ssh$/line=plink/' "$work/with-plink/plink"
start_tmux "$work/with-plink:$base_path" || { echo "cannot start tmux"; exit 1; }
: >"$log"
run_in_pane "$tools/putty.exe -pw $quoted_password admin@192.0.2.8" || fail "putty.exe with plink did not end"
pane0_clean || fail "putty.exe with plink wrote to its console"
if wait_for_log "plink" && [[ $(cat "$log") == "plink [-pw] [$password] [admin@192.0.2.8]" ]]; then
  pass "in tmux with plink: the password arrives intact"
else fail "plink calls: $(cat "$log")"; fi
commands=$(tm list-windows -a -F '#{pane_start_command}')
grep -qF "se cr" <<<"$commands" && fail "the password is on a tmux command line: $commands"
buffers=$(tm list-buffers 2>/dev/null)
[[ -z $buffers ]] && pass "no paste buffer left" || fail "paste buffers left: $buffers"
[[ -e $work/pwned ]] && fail "the password was run as a command"

# An empty password leaves no argument: "putty.exe -pw admin@ADDRESS".
: >"$log"
run_in_pane "$tools/putty.exe -pw admin@192.0.2.9" || fail "putty.exe without password did not end"
if wait_for_log "plink" && [[ $(cat "$log") == "plink [admin@192.0.2.9]" ]]; then
  pass "an empty password: plink asks for it itself"
else fail "empty password: $(cat "$log")"; fi

# A target that could split a command line opens nothing.
: >"$log"
windows_before=$(tm list-windows -t t | wc -l)
run_in_pane "$tools/putty.exe -pw x 'admin@192.0.2.9;touch $work/pwned'" || fail "bad target did not end"
pane0_clean || fail "bad target wrote to the console"
sleep 0.3
[[ $(tm list-windows -t t | wc -l) == "$windows_before" && ! -s $log ]] \
  && pass "a target with shell characters opens nothing" || fail "a bad target started something"

# notepad.exe: a window with less showing the file, CR LF ends as line ends.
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
