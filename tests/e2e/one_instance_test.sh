#!/usr/bin/env bash
# One vantrel per working directory, on the real binary in a real terminal:
# a second one started where one runs says in one line on stderr which
# process holds the folder and exits 1 without touching a file; the
# companion program is not held back; after the first is killed with -9 the
# next one starts, and that start removes what killed saves left in
# network/ and tmp/ (only files of that pattern).
#   one_instance_test.sh VANTREL [BUILD_DIR]
set -uo pipefail

# shellcheck source-path=SCRIPTDIR source=lib/simnet_e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/simnet_e2e.sh"
e2e_need_tmux
vantrel=$(realpath "${1:?path to vantrel}")
companion=$(dirname "$vantrel")/vuvaravozid.exe

work=$(mktemp -d /tmp/vtone.XXXXXX)
e2e_remove_on_exit "$work"
second_socket=vtone2$$
trap 'tmux -L "$second_socket" kill-server 2>/dev/null; e2e_cleanup' EXIT
# Every file and folder below the site with its size, mode and times.
snapshot() { (cd "$work/site" && find . -printf '%p %s %m %T@ %C@\n' | sort); }

site=$work/site
mkdir -p "$site/network" "$site/tmp"
printf 'public\nsecret\n' >"$site/vantrel.ini"
printf '192.0.2.8\r\n' >"$site/network/Aliens.dat"
printf '1\r\n' >"$site/tmp/192.0.2.5.temp.txt"

# --- the first vantrel holds the folder -------------------------------------
vt_start "$site" "$vantrel"
wait_for "Select 1=Firmware Mode" 20 || exit 1
first=$(vt_pid)

# Leftovers of a killed save, planted while the first runs: the second
# vantrel must not touch them either.
: >"$site/network/.vantrel-save-AbC123"
: >"$site/tmp/.vantrel-save-zz9ZZ0"
: >"$site/network/.vantrel-save-keep"
: >"$site/network/notes.vantrel-save-AbC123"
before=$(snapshot)
sleep 1.1  # a touched file would show a later time

# --- a second one in the same folder, in a terminal of its own ---------------
printf -v second 'cd %q && %q 127.0.0.1 2>%q; echo $? >%q; exec sleep 600' \
  "$site" "$vantrel" "$work/err" "$work/status"
tmux -L "$second_socket" -f /dev/null new-session -d -s two -x 115 -y 45 "$second"
for ((n = 0; n < 100; n++)); do
  [[ -s $work/status ]] && break
  sleep 0.1
done
expect_eq "second vantrel: exit status" 1 "$(cat "$work/status" 2>/dev/null || echo "still running")"
expect_eq "second vantrel: stderr" \
  "vantrel: another vantrel (process $first) is running in $site; only one may run in a working directory" \
  "$(cat "$work/err")"
expect_eq "second vantrel: stderr lines" 1 "$(wc -l <"$work/err")"
expect_eq "second vantrel: nothing drawn" "" \
  "$(tmux -L "$second_socket" capture-pane -p -t two 2>/dev/null | tr -d ' \n')"
expect_eq "second vantrel: files untouched" "$before" "$(snapshot)"
tmux -L "$second_socket" kill-server 2>/dev/null
vt_screen | grep -qF "Select 1=Firmware Mode" || fail "the first vantrel's screen changed"

# The same from another folder of the same site: the lock is per folder.
mkdir "$work/other"
(cd "$work/other" && timeout 5 "$vantrel" --version >/dev/null 2>&1) || fail "--version elsewhere"

# --- the companion program is not held back ---------------------------------
if [[ -x $companion ]]; then
  (cd "$site" && timeout 20 "$companion" 000C421A2B3C 127.0.0.1 secret >/dev/null 2>&1)
  expect_eq "companion's result while vantrel runs" "000C421A2B3C" \
    "$(head -n 1 "$site/tmp/127.0.0.1.name.txt" 2>/dev/null | tr -d '\r')"
  rm -f "$site/tmp/127.0.0.1.name.txt"
else
  fail "no companion program at $companion"
fi

# --- kill -9: the lock dies with its process --------------------------------
kill -KILL "$first"
vt_wait_exit 10 || fail "the first vantrel did not end"
vt_start "$site" "$vantrel"
if wait_for "Select 1=Firmware Mode" 20; then
  for gone in network/.vantrel-save-AbC123 tmp/.vantrel-save-zz9ZZ0; do
    [[ -e $site/$gone ]] && fail "start left $gone"
  done
  for kept in network/.vantrel-save-keep network/notes.vantrel-save-AbC123 tmp/192.0.2.5.temp.txt \
    network/Aliens.dat; do
    [[ -e $site/$kept ]] || fail "start removed $kept"
  done
fi
vt_keys 0 Enter
vt_wait_exit 10 || fail "the second run did not end on 0"

e2e_finish "one instance: all cases passed"
