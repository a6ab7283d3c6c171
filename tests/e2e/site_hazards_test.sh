#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# A site folder that another user has prepared cannot be turned against the
# operator, and no file planted there makes vantrel wait: the real binary,
# root as the operator, `nobody` as the other user, one radio in a namespace
# of the test's own, a stand-in snmpwalk on PATH. Each hazard is refused
# (exit status 1, the reason and the fix on stderr) or reported, none blocks
# (every run is bounded), and the victim file, root's own, stays unchanged:
#   report mode: a folder everyone can write to; tmp/ a link of nobody's;
#   nobody's tmp/ with a link planted in it; nobody's link as the alive list;
#   FIFOs as vantrel.ini, Aliens.dat and the alive list; nobody holding a
#   lock on the folder; a folder nobody can read (0311) where a second
#   vantrel must still be held back; a closed standard output;
#   on the console (tmux): the FIFO settings, Aliens.dat and operations.log,
#   the linked alive list and readme.txt -> /dev/zero, each said on the
#   screen while vantrel waits for a key.
#   the tools (64 radios, a stand-in snmpwalk logging its arguments): FIFOs
#   at the answers' names; a tool leaving a setsid process behind (none left
#   after the run); a hung tool (--tool-timeout 5: the others reported,
#   status 4); SIGTERM while one tool hangs and another has left a process
#   (none left); prlimit --nofile=32 and --nproc=12 (every radio asked, or
#   named with status 4, never a silent UNKNOWN); the device's control bytes
#   in a CSV file; PuTTY without a password (no -pw).
#   site_hazards_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../discovery/netns.sh
. "$here/../discovery/netns.sh"
# shellcheck source=lib/tmux.sh
. "$here/lib/tmux.sh"
holder=
trap 'vt_stop; [[ -n $holder ]] && kill "$holder" 2>/dev/null; netns_cleanup' EXIT
need_root "the site hazards test"
command -v tmux >/dev/null || skip_test "tmux is not installed"
command -v setpriv >/dev/null || skip_test "needs setpriv (util-linux)"
command -v flock >/dev/null || skip_test "needs flock (util-linux)"
id nobody >/dev/null 2>&1 || skip_test "needs the user nobody"
vantrel=$(realpath "${1:?path to vantrel}")

failures=0
fail() { printf 'FAIL: %s\n' "$1"; failures=$((failures + 1)); }
expect_eq() { [[ $2 == "$3" ]] || { fail "$1"; printf '  expected: %q\n  actual:   %q\n' "$2" "$3"; }; }
expect_in() { [[ $3 == *"$2"* ]] || { fail "$1"; printf '  expected to contain: %q\n  actual: %q\n' "$2" "$3"; }; }

prefix=198.51.100.
address=${prefix}1
ns=vthaz$$
need_netns "$ns"
add_hosts "$ns" "$prefix" 1
# nobody may ping in this namespace (for the run as nobody).
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647"
scratch=$(mktemp -d /tmp/vthaz.XXXXXX)
netns_dirs+=("$scratch")
chmod 755 "$scratch"
mkdir -p "$scratch/bin"
flags=$scratch/flags  # where the stand-in, also as nobody, leaves its marks
mkdir -m 1777 "$flags"
{
  echo '#!/bin/bash'
  # Held while the file "hold" exists, until "go" does (bounded).
  echo "if [[ -e '$flags/hold' ]]; then : >'$flags/held';" \
    "for ((i = 0; i < 200; i++)); do [[ -e '$flags/go' ]] && break; sleep 0.1; done; fi"
  echo 'echo "Radio 2.5.1 build 7 [XR5]"'
} >"$scratch/bin/snmpwalk"
chmod 755 "$scratch/bin/snmpwalk"
in_ns=(ip netns exec "$ns" env PATH="$scratch/bin:$PATH")
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

victim=$scratch/victim
printf 'root:precious\n' >"$victim"
chmod 600 "$victim"
victim_was=$(stat -c '%s %Y %i' "$victim")$(cat "$victim")
mkdir -m 700 "$scratch/rootonly"
: >"$scratch/rootonly/keep.txt"
: >"$scratch/rootonly/keep.bat"

new_site() { # NAME: a fresh site folder, root's, with network/
  site=$scratch/$1
  mkdir -p "$site/network"
  printf 'public\n' >"$site/vantrel.ini"
}

# report SITE [PREFIX...]: a bounded report run; $status, $out, $err.
# The words of report_args go after the address.
report_args=()
report_as=()  # the user it runs as (after the namespace's command)
report() {
  local dir=$1
  shift
  (cd "$dir" && timeout 20 "$@" "${in_ns[@]}" "${report_as[@]}" "$vantrel" --report "$address" --snmp snmpwalk "${report_args[@]}" \
    >"$scratch/out" 2>"$scratch/err")
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

# --- refused before anything is touched ---------------------------------------
new_site writable
chmod 777 "$site"
report "$site"
expect_eq "a folder everyone can write to: exit status" 1 "$status"
expect_in "a folder everyone can write to: why and the fix" "'.' can be written by every user" "$err"
expect_in "a folder everyone can write to: the fix" "chmod o-w" "$err"

new_site linked-tmp
ln -s "$scratch/rootonly" "$site/tmp"
chown -h nobody "$site/tmp"
report "$site"
expect_eq "tmp/ a link of nobody's: exit status" 1 "$status"
expect_in "tmp/ a link of nobody's: why" "the folder 'tmp' is a link owned by nobody" "$err"
[[ -e $scratch/rootonly/keep.txt && -e $scratch/rootonly/keep.bat ]] ||
  fail "tmp/ a link of nobody's: the folder it points to was cleaned"

new_site foreign-tmp
mkdir "$site/tmp"
ln -s "$victim" "$site/tmp/$address.temp.txt"
chown -h nobody "$site/tmp" "$site/tmp/$address.temp.txt"
report "$site"
expect_eq "nobody's tmp/ with a planted link: exit status" 1 "$status"
expect_in "nobody's tmp/ with a planted link: why" "the folder 'tmp' is owned by nobody" "$err"

new_site closed-stdout
(cd "$site" && timeout 20 "${in_ns[@]}" "$vantrel" --report "$address" --snmp snmpwalk >&- 2>"$scratch/err")
expect_eq "closed standard output, report: exit status" 1 "$?"
expect_in "closed standard output, report: why" "standard output is closed" "$(cat "$scratch/err")"
(cd "$site" && timeout 20 "${in_ns[@]}" "$vantrel" "$address" >&- 2>"$scratch/err")
expect_eq "closed standard output, console: exit status" 1 "$?"
expect_in "closed standard output, console: why" "standard output is closed" "$(cat "$scratch/err")"

# --- reported or skipped, the report still made -------------------------------
# In one run: FIFOs as vantrel.ini and Aliens.dat, nobody's link as the
# alive list, nobody holding a lock on the folder itself.
new_site skipped
rm "$site/vantrel.ini"
mkfifo "$site/vantrel.ini" "$site/network/Aliens.dat"
ln -s "$victim" "$site/network/${prefix}txt"
chown -h nobody "$site/network/${prefix}txt"
"${as_nobody[@]}" flock -n "$site" sleep 30 &
holder=$!
sleep 0.3
report_args=(--format json)
report "$site"
report_args=()
expect_eq "FIFOs, a linked alive list, a lock held by nobody: exit status (not held, inputs skipped)" 4 "$status"
expect_in "FIFOs, a linked alive list, a lock held by nobody: the report" "\"address\": \"$address\"" "$out"
expect_in "nobody's link as the alive list: said on stderr" \
  "vantrel: network/${prefix}txt skipped: 'network/${prefix}txt' is a link owned by nobody" "$err"
expect_in "a FIFO as Aliens.dat: said on stderr" \
  "vantrel: Aliens.dat skipped: 'network/Aliens.dat' is a FIFO, not a plain file" "$err"
expect_in "nobody's link as the alive list: new and gone unknown" '"new": null, "gone": null' "$out"
expect_eq "nobody's link as the alive list: still the link" "$victim" "$(readlink "$site/network/${prefix}txt")"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
holder=
expect_eq "the lock file: root's, mode 600" "root 600" "$(stat -c '%U %a' "$site/.vantrel.lock")"
"${as_nobody[@]}" flock -n "$site/.vantrel.lock" true 2>/dev/null &&
  fail "nobody can open the lock file to hold it"

# A FIFO as the alive list the report reads back.
new_site fifo-alive-list
mkfifo "$site/network/${prefix}txt"
report "$site"
expect_eq "a FIFO as the alive list: exit status (not held, skipped)" 4 "$status"
expect_in "a FIFO as the alive list: said on stderr" "'network/${prefix}txt' is a FIFO, not a plain file" "$err"
[[ -p $site/network/${prefix}txt ]] || fail "a FIFO as the alive list: replaced"

# A folder its owner cannot read (0311): the lock is taken by name all the
# same, so a second vantrel there is held back while the first runs.
new_site unreadable
chown -R nobody "$site"
: >"$flags/hold"
(cd "$site" && timeout 30 "${in_ns[@]}" "${as_nobody[@]}" "$vantrel" --report "$address" --snmp snmpwalk >"$scratch/out1" 2>&1) &
first=$!
chmod 311 "$site"
for ((n = 0; n < 150; n++)); do
  [[ -e $flags/held ]] && break
  sleep 0.1
done
[[ -e $flags/held ]] || fail "mode 0311: the first vantrel never asked the radio ($(cat "$scratch/out1"))"
(cd "$site" && timeout 20 "${in_ns[@]}" "${as_nobody[@]}" "$vantrel" --report "$address" --snmp snmpwalk >/dev/null 2>"$scratch/err")
expect_eq "mode 0311: the second vantrel's exit status" 1 "$?"
expect_in "mode 0311: the second vantrel says why" "another vantrel (process" "$(cat "$scratch/err")"
: >"$flags/go"
wait "$first"
expect_eq "mode 0311: the first vantrel's exit status" 0 "$?"
rm -f "$flags/hold" "$flags/held" "$flags/go"

# --- links chained through another user's folder -----------------------------
# The site's own (root's) link leads through a folder or a link of nobody's:
# refused by name before anything is touched, the folder it ends at as it was.
victim_dir_was() { (cd "$scratch/rootonly" && stat -c '%n %s %Y %i' -- * && cat -- *); }
rootonly_was=$(victim_dir_was)
mkdir "$scratch/pt" && chown nobody "$scratch/pt"
ln -s "$scratch/rootonly" "$scratch/pt/x" && chown -h nobody "$scratch/pt/x"
mkdir -m 1777 "$scratch/sticky"
ln -s "$scratch/rootonly" "$scratch/sticky/x" && chown -h nobody "$scratch/sticky/x"
while IFS='|' read -r name folder target why; do
  new_site "chain-$folder-$(basename "$(dirname "$target")")"
  [[ $folder == network ]] && rmdir "$site/network"
  ln -s "$target" "$site/$folder"
  report "$site"
  expect_eq "$name: exit status" 1 "$status"
  expect_in "$name: why" "$why" "$err"
done <<ROWS
tmp -> nobody's folder -> victim|tmp|$scratch/pt/x|the folder '$scratch/pt' on the way to 'tmp' is owned by nobody
network -> nobody's link in a sticky folder|network|$scratch/sticky/x|the folder '$scratch/sticky/x' on the way to 'network' is a link owned by nobody
ROWS
expect_eq "chained links: the folder they lead to is unchanged" "$rootonly_was" "$(victim_dir_was)"

# --- the report's --output -----------------------------------------------------
# In a folder everyone can write to (1777): a file nobody made first under
# the name, or nobody's link there, is refused before the first ping; a new
# one is root's, with the mode asked for.
drop=$scratch/drop
mkdir -m 1777 "$drop"
"${as_nobody[@]}" sh -c "umask 0; echo squatted >'$drop/squat.txt'; ln -s '$victim' '$drop/link.txt'"
new_site output
while IFS='|' read -r name file why; do
  report_args=(--output "$drop/$file")
  report "$site"
  expect_eq "--output $name: exit status" 1 "$status"
  expect_in "--output $name: why" "$why" "$err"
  [[ -e $site/network/${prefix}txt ]] && fail "--output $name: refused only after a sweep"
done <<'ROWS'
nobody's file|squat.txt|squat.txt': it belongs to nobody
nobody's link|link.txt|link.txt' is a link owned by nobody
ROWS
expect_eq "--output nobody's file: left as it was" "nobody 666 squatted" \
  "$(stat -c '%U %a' "$drop/squat.txt") $(cat "$drop/squat.txt")"
report_args=(--output "$drop/fresh.txt" --output-mode 0640)
report "$site"
report_args=()
expect_eq "--output a new file: exit status" 0 "$status"
expect_eq "--output a new file: root's, mode 640" "root 640" "$(stat -c '%U %a' "$drop/fresh.txt")"
expect_in "--output a new file: the report" "$address" "$(cat "$drop/fresh.txt")"
# In a folder of nobody's (as node_exporter's may be another user's): made
# there anew, root's, never written through what nobody left there.
mkdir "$scratch/theirs" && chown nobody "$scratch/theirs"
report_args=(--output "$scratch/theirs/r.prom" --format openmetrics)
report "$site"
report_args=()
expect_eq "--output in nobody's folder: exit status" 0 "$status"
expect_eq "--output in nobody's folder: root's, mode 644" "root 644" "$(stat -c '%U %a' "$scratch/theirs/r.prom")"

# --- alive lists the report cannot use ------------------------------------------
# Unreadable (nobody's own list, mode 000, nobody running): said, status 4,
# new and gone unknown, and the list kept as it was. Read-only (root's 444):
# read, so new and gone are known, but its save is said, status 4.
new_site unreadable-list
printf ' 1\r\n 7\r\n' >"$site/network/${prefix}txt"
chmod 000 "$site/network/${prefix}txt"
chown -R nobody "$site"
report_args=(--format csv)
report_as=("${as_nobody[@]}")
report "$site"
report_as=()
expect_eq "an unreadable alive list: exit status" 4 "$status"
expect_in "an unreadable alive list: said" "network/${prefix}txt skipped: Permission denied" "$err"
# alien, new, gone, scanned_at, last_seen...: new and gone empty.
[[ $(grep -F "$address" <<<"$out") =~ ,(true|false),,,[0-9]{4}-[0-9T:+-]+, ]] ||
  fail "an unreadable alive list: new and gone not empty in CSV ($out)"
expect_eq "an unreadable alive list: kept" "nobody 0 $(printf ' 1\r\n 7\r\n' | wc -c)" \
  "$(stat -c '%U %a %s' "$site/network/${prefix}txt")"
new_site read-only-list
printf ' 1\r\n 7\r\n' >"$site/network/${prefix}txt"
chmod 444 "$site/network/${prefix}txt"
report "$site"
report_args=()
expect_eq "a read-only alive list: exit status" 4 "$status"
expect_in "a read-only alive list: said" "network/${prefix}txt not saved: 'network/${prefix}txt' is read-only" "$err"
expect_in "a read-only alive list: 7 gone" "${prefix}7" "$out"

# A tool the shell would find in the working folder, of nobody's: no tool
# runs, said on stderr, status 4.
new_site foreign-tool
printf '#!/bin/sh\n: >"%s/starutil-ran"\n' "$flags" >"$site/starutil"
chmod 755 "$site/starutil"
chown nobody "$site/starutil"
report "$site"
expect_eq "nobody's tool in the working folder: exit status" 4 "$status"
expect_in "nobody's tool in the working folder: said" "vantrel: starutil not run: 'starutil' is owned by nobody" "$err"
[[ -e $flags/starutil-ran ]] && fail "nobody's tool in the working folder: it ran"
rm -f "$flags/starutil-ran"

# --- folders swapped for links while a pass runs --------------------------------
# The folders are held from the start: saves, reads and clean-ups of the run
# stay in them, whatever their names lead to meanwhile. Two passes of the
# block: the first is held in its tool while network/ and tmp/ become links
# to root's other folders; network/ stays one while the second sweeps and
# saves its alive list, tmp/ goes back and forth (bounded) while the second
# asks the radio and cleans its answers.
new_site race
mkdir "$site/tmp"
mkdir -m 700 "$scratch/race-network" "$scratch/race-tmp"
printf 'precious\r\n' >"$scratch/race-network/${prefix}txt"
printf 'precious\r\n' >"$scratch/race-tmp/${prefix}9.temp.txt"
printf 'precious\r\n' >"$scratch/race-tmp/${prefix}9.bat"
race_was() { (cd "$scratch/$1" && stat -c '%n %s %Y %i' -- * && cat -- *); }
network_was=$(race_was race-network)
tmp_was=$(race_was race-tmp)
swap() { # to-links | back [FOLDER...]
  local f way=$1
  shift
  (($#)) || set -- network tmp
  for f; do
    if [[ $way == to-links && -d $site/$f && ! -L $site/$f ]]; then
      mv "$site/$f" "$site/$f.held" && ln -s "$scratch/race-$f" "$site/$f"
    elif [[ $way == back && -L $site/$f ]]; then
      rm "$site/$f" && mv "$site/$f.held" "$site/$f"
    fi
  done
}
: >"$flags/hold"
(cd "$site" && timeout 40 "${in_ns[@]}" "$vantrel" --report "$address" --snmp snmpwalk "$address" >"$scratch/out" 2>"$scratch/err") &
racer=$!
for ((n = 0; n < 150; n++)); do
  [[ -e $flags/held ]] && break
  sleep 0.1
done
[[ -e $flags/held ]] || fail "race: the first pass never asked the radio"
swap to-links
rm -f "$flags/hold"
: >"$flags/go"
for ((n = 0; n < 400; n++)); do
  kill -0 "$racer" 2>/dev/null || break
  swap back tmp
  sleep 0.02
  swap to-links tmp
  sleep 0.02
done
wait "$racer"
status=$?
swap back
rm -f "$flags/held" "$flags/go"
expect_eq "race: exit status" 0 "$status"
expect_eq "race: the folder network/ led to is unchanged" "$network_was" "$(race_was race-network)"
# What was there stays (a clean-up through the link would remove them).
expect_eq "race: the files where tmp/ led are unchanged" "$tmp_was" \
  "$(cd "$scratch/race-tmp" && stat -c '%n %s %Y %i' -- "${prefix}9.bat" "${prefix}9.temp.txt" &&
    cat -- "${prefix}9.bat" "${prefix}9.temp.txt")"
expect_eq "race: the alive list saved in the site's own network/" " 1" "$(tr -d '\r' <"$site/network/${prefix}txt")"

# --- programs and files the operations use (console) ---------------------------
# nobody's geckoclean/, a firmware package of nobody's, a CBQ script every
# user can write: each operation says which file in light red on the batch
# screen and runs nothing (the stand-ins leave a mark when they run).
new_site used-files
mkdir "$site/geckoclean" "$site/firmware" "$site/scripts"
printf '#!/bin/sh\n: >"%s/gecko-ran"\n' "$flags" >"$site/geckoclean/geckocleancli.exe"
chmod 755 "$site/geckoclean/geckocleancli.exe"
chown -R nobody "$site/geckoclean"
echo package >"$site/firmware/XR5-2.6.pkg"
chown nobody "$site/firmware/XR5-2.6.pkg"
echo script >"$site/scripts/a.cbq"
chmod 666 "$site/scripts/a.cbq"
printf '#!/bin/sh\necho "$*" >>"%s/starutil.log"\n' "$flags" >"$scratch/bin/starutil.exe"
chmod 755 "$scratch/bin/starutil.exe"
VT_PREFIX=("${in_ns[@]}")
red=$'\e[91m'
said_in_red() { # TEXT WHAT: the line is on the screen, drawn in light red
  vt_screen_colors | grep -F -- "$1" | grep -qF "$red" ||
    { fail "used files: $2 not said in light red"; vt_screen | sed 's/^/  | /' | grep -v '^  | *$'; }
}
used_step() { # TEXT SECONDS WHAT
  vt_wait_for "$1" "$2" >/dev/null 2>&1 || { fail "used files: $3"; vt_screen | sed 's/^/  | /' | grep -v '^  | *$'; return 1; }
}
batch_choice() { # NUMBER PROMPT ANSWER...: F9, the choice, its prompts answered
  local number=$1
  shift
  vt_keys F9
  used_step "Batch Menu:  ESC=Exit" 10 "the batch menu ($number)" || return 1
  vt_keys "$number"
  while (($#)); do
    used_step "$1" 10 "the prompt '$1'" || return 1
    vt_keys "$2" Enter
    shift 2
  done
  used_step " Completed...  Any Key or Mouse to Continue..." 20 "the end of choice $number"
}
if vt_start "$site" "$vantrel" "$address" && used_step "Select 1=Firmware Mode" 10 "the mode menu"; then
  vt_keys 1 Enter
  used_step "Esc=Quit" 20 "the table"
  vt_keys F7
  sleep 0.3
  while IFS='|' read -r number prompts refusal; do
    read -ra answers <<<"$prompts"
    args=()
    for answer in "${answers[@]}"; do
      args+=("${answer%%=*}" "${answer#*=}")
    done
    args=("${args[@]//_/ }")
    if batch_choice "$number" "${args[@]}"; then
      said_in_red "$refusal" "choice $number"
      vt_keys x
      used_step "Esc=Quit" 20 "the table after choice $number"
    fi
  done <<'ROWS'
1|Enter_Firmware_Number_to_Upload=1 UPLOAD_FIRMWARE.__ARE_YOU_SURE_(Y/N)=Y| firmware/XR5-2.6.pkg not uploaded: 'firmware/XR5-2.6.pkg' is owned by nobody
5|Enter_Script_Number_to_Upload=1 ACTIVATE_IT.__ARE_YOU_SURE_(Y/N)=Y| scripts/a.cbq not uploaded: 'scripts/a.cbq' can be changed by other users
8|CONFIGs_OF_THESE_UNITS.__ARE_YOU_SURE_(Y/N)=Y| geckoclean/geckocleancli.exe not run: the folder 'geckoclean' is owned by nobody
ROWS
else
  fail "used files: no start"
fi
vt_stop
[[ -e $flags/gecko-ran ]] && fail "used files: nobody's geckocleancli.exe ran"
grep -E -- '-f |-uscr ' "$flags/starutil.log" 2>/dev/null && fail "used files: a refused file was uploaded"
rm -f "$scratch/bin/starutil.exe"

# --- on the console: each said while vantrel waits for a key ------------------
new_site console
rm "$site/vantrel.ini"
mkfifo "$site/vantrel.ini" "$site/network/Aliens.dat" "$site/network/operations.log"
ln -s "$victim" "$site/network/${prefix}txt"
chown -h nobody "$site/network/${prefix}txt"
ln -s /dev/zero "$site/readme.txt"
VT_PREFIX=("${in_ns[@]}")
vt_start "$site" "$vantrel" "$address" || fail "console: no start"
step() { # TEXT SECONDS WHAT
  vt_wait_for "$1" "$2" >/dev/null 2>&1 || { fail "console: $3"; vt_screen | sed 's/^/  | /' | grep -v '^  | *$'; return 1; }
}
if step "vantrel.ini skipped: 'vantrel.ini' is a FIFO, not a plain file" 10 "the FIFO settings said"; then
  vt_keys Enter
  step "Select 1=Firmware Mode" 10 "mode menu after the settings notice" && vt_keys 1 Enter
  step "Aliens.dat skipped: 'network/Aliens.dat' is a FIFO, not a plain file" 10 "the FIFO Aliens.dat said" &&
    vt_keys Enter
  step "not saved: 'network/${prefix}txt' is a link owned by nobody" 20 "nobody's alive-list link said" &&
    vt_keys Enter
  step "Esc=Quit" 20 "the table"
  vt_keys F1
  step "readme.txt could not be opened: 'readme.txt' is a device, not a plain file" 10 "/dev/zero as the help said"
  vt_keys Escape
  step "Esc=Quit" 10 "the table after the help"
  vt_keys F7
  sleep 0.3
  vt_keys F9
  step "Batch Menu:  ESC=Exit" 10 "the batch menu" && vt_keys 4
  step "ARE YOU SURE (Y/N)" 10 "the marking's question" && vt_keys Y Enter
  if step " Completed...  Any Key or Mouse to Continue..." 10 "the marking's end"; then
    screen=$(vt_screen)
    expect_in "console: the FIFO Aliens.dat not saved" \
      "Aliens.dat could not be saved: 'network/Aliens.dat' is a FIFO, not a plain file" "$screen"
    expect_in "console: the FIFO log not written" \
      "operations.log could not be written: 'network/operations.log' is a FIFO, not a plain file" "$screen"
  fi
fi
vt_stop

# --- the tools: their answers, their time, what they leave, what they get ----
# 63 more radios (enough to run short of 32 descriptors or 12 processes) and
# a stand-in snmpwalk of the test's, first on PATH, that logs its arguments
# and plays each radio: .2 hangs while "hang" exists, .3 leaves a process of
# its own session behind while "escape" exists, .4 answers with control
# bytes, the others as .1 does.
radios=64
add_hosts "$ns" "$prefix" $(seq 2 "$radios")
tools=$scratch/tools
mkdir -p "$tools"
cat >"$tools/snmpwalk" <<STANDIN
#!/bin/sh
printf '%s|' "\$@" >>'$flags/args.log'; echo >>'$flags/args.log'
case \$7 in
  *.2) if [ -e '$flags/hang' ]; then echo \$\$ >'$flags/hung.pid'; exec sleep 600; fi ;;
  *.3) if [ -e '$flags/escape' ]; then
         setsid sh -c 'trap "" HUP; echo \$\$ >>"$flags/left.pids"; exec sleep 600' </dev/null >/dev/null 2>&1 &
         i=0; while [ ! -s '$flags/left.pids' ] && [ \$i -lt 100 ]; do sleep 0.05; i=\$((i + 1)); done
       fi ;;
  *.4) printf 'Radio 2.5.1\033[31m\007 build 7 [X\033]0;t\007R]\n'; exit 0 ;;
esac
echo "Radio 2.5.1 build 7 [XR5]"
STANDIN
printf '#!/bin/sh\nprintf "%%s|" "$@" >"%s/putty.log"\n' "$flags" >"$tools/putty.exe"
chmod 755 "$tools/snmpwalk" "$tools/putty.exe"
wrap=() extra=()
# tool_report SITE: a JSON report of .1 with the test's stand-in, under
# "${wrap[@]}", with "${extra[@]}"; $status, $out, $err, and $rows: one line
# per radio, "ADDRESS FIRMWARE timeout=BOOL asked=BOOL".
tool_report() {
  (cd "$1" && timeout 120 ip netns exec "$ns" env PATH="$tools:$PATH" "${wrap[@]}" "$vantrel" --report "$address" --snmp snmpwalk \
    --format json "${extra[@]}" >"$scratch/out" 2>"$scratch/err")
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  rows=$(python3 -c 'import json, sys
for r in json.load(open(sys.argv[1])):
    print(r["address"], (r["firmware"] or "-").encode("unicode_escape").decode(), "timeout=%s" % r["timeout"],
          "asked=%s" % r["asked"])' "$scratch/out" 2>&1)
}
# ended PID: gone, or a zombie.
ended() { [[ ! -e /proc/$1 ]] || [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) == Z ]]; }
# Every radio asked and answering, or not asked and named, with status 4:
# never an UNKNOWN (or an empty firmware) for a radio asked or not.
every_radio_accounted() { # WHAT
  local addr firmware asked named=0
  [[ $(wc -l <<<"$rows") == "$radios" ]] || { fail "$1: $radios radios reported ($rows; $err)"; return; }
  while read -r addr firmware _ asked; do
    if [[ $asked == asked=True ]]; then
      [[ $firmware == 2.5.1* ]] || fail "$1: $addr asked but its firmware is '$firmware'"
    else
      named=1
      expect_in "$1: $addr not asked is named" "$addr was not asked" "$err"
      expect_eq "$1: $addr not asked has no firmware" "-" "$firmware"
    fi
  done <<<"$rows"
  if ((named)); then expect_eq "$1: exit status" 4 "$status"; else expect_eq "$1: exit status" 0 "$status"; fi
}

if ! command -v python3 >/dev/null || ! command -v prlimit >/dev/null; then
  echo "SKIP: the tools' rows need python3 and prlimit"
else
  # A FIFO at each answer's name (the shell's > would block on it): every
  # radio answers, and each tool still gets the arguments of its line.
  new_site fifo-answer
  mkdir "$site/tmp"
  for o in 1 2 3 4; do mkfifo "$site/tmp/$prefix$o.temp.txt"; done
  : >"$flags/args.log"
  tool_report "$site"
  every_radio_accounted "FIFOs at the answers"
  expect_in "FIFOs at the answers: the tool's arguments" \
    "-v|2c|-Ov|-Oq|-c|public|${prefix}1|1.3.6.1.2.1.1.1|" "$(cat "$flags/args.log")"
  [[ -p $site/tmp/${prefix}1.temp.txt ]] && fail "FIFOs at the answers: a FIFO is left"

  # A tool leaves a process of its own session behind: 0 left after the run.
  new_site escape
  : >"$flags/escape"
  rm -f "$flags/left.pids"
  tool_report "$site"
  rm -f "$flags/escape"
  every_radio_accounted "setsid escape"
  left=$(cat "$flags/left.pids" 2>/dev/null)
  [[ -n $left ]] || fail "setsid escape: the tool left nothing (the stand-in did not run?)"
  for pid in $left; do ended "$pid" || { fail "setsid escape: process $pid left running"; kill "$pid"; }; done

  # One radio's tool never ends: past --tool-timeout it is ended, the others
  # are reported, the run ends with status 4 and names it.
  new_site hung
  : >"$flags/hang"
  rm -f "$flags/hung.pid"
  extra=(--tool-timeout 5)
  tool_report "$site"
  extra=()
  rm -f "$flags/hang"
  expect_eq "hung tool: exit status" 4 "$status"
  expect_in "hung tool: named on stderr" "${prefix}2 was not fully asked" "$err"
  expect_in "hung tool: its row" "${prefix}2 - timeout=True asked=True" "$rows"
  for o in 1 3; do expect_in "hung tool: .$o reported" "$prefix$o 2.5.1 timeout=False asked=True" "$rows"; done
  hung=$(cat "$flags/hung.pid" 2>/dev/null)
  [[ -n $hung ]] && ! ended "$hung" && { fail "hung tool: its process $hung still runs"; kill "$hung"; }

  # Ended by SIGTERM while one tool hangs and another has left a process
  # behind: once vantrel is gone, nothing of either runs.
  new_site ended
  : >"$flags/hang"
  : >"$flags/escape"
  rm -f "$flags/hung.pid" "$flags/left.pids"
  (cd "$site" && exec ip netns exec "$ns" env PATH="$tools:$PATH" "$vantrel" --report "$address" --snmp snmpwalk \
    >/dev/null 2>&1) &
  running=$!
  for ((n = 0; n < 300; n++)); do
    [[ -s $flags/hung.pid && -s $flags/left.pids ]] && break
    sleep 0.1
  done
  kill -TERM "$running"
  wait "$running"
  expect_eq "SIGTERM: exit status" 143 "$?"
  rm -f "$flags/hang" "$flags/escape"
  for pid in $(cat "$flags/hung.pid" "$flags/left.pids" 2>/dev/null); do
    ended "$pid" || { fail "SIGTERM: process $pid outlived vantrel"; kill "$pid"; }
  done
  [[ -s $flags/hung.pid && -s $flags/left.pids ]] || fail "SIGTERM: the tools never ran"

  # Few descriptors: every radio asked, or named with status 4.
  new_site nofile
  wrap=(prlimit --nofile=32:32)
  tool_report "$site"
  every_radio_accounted "prlimit --nofile=32"

  # Few processes, for a user the limit binds, in that user's site: a user
  # id of the test's own, so that nobody else's processes count against it.
  new_site nproc
  own_uid=$((60000 + $$ % 5000))
  chown -R "$own_uid:$own_uid" "$site"
  own_tasks=$(ps -L -u "$own_uid" --no-headers 2>/dev/null | wc -l)
  if ((own_tasks > 0)); then
    echo "SKIP: --nproc=12: user $own_uid runs $own_tasks tasks already"
  else
    wrap=(prlimit --nproc=12:12 setpriv --reuid="$own_uid" --regid="$own_uid" --clear-groups)
    tool_report "$site"
    every_radio_accounted "prlimit --nproc=12"
  fi
  wrap=()

  # The device's control bytes in a CSV file: their glyphs, as on a terminal.
  new_site csv
  (cd "$site" && timeout 60 ip netns exec "$ns" env PATH="$tools:$PATH" "$vantrel" --report "$address" --snmp snmpwalk \
    --format csv --output radios.csv >/dev/null 2>"$scratch/err")
  expect_eq "CSV file: exit status" 0 "$?"
  if LC_ALL=C tr -d '\r\n' <"$site/radios.csv" | LC_ALL=C grep -q '[[:cntrl:]]'; then
    fail "CSV file: a control byte of a device is in the file"
  fi
  expect_in "CSV file: ESC and BEL as their glyphs" $'2.5.1\u2190[31m\u2022' "$(cat "$site/radios.csv")"
fi

# With no password in vantrel.ini, PuTTY gets no -pw: a double click on the
# first row starts the stand-in with the target alone.
new_site putty
rm -f "$flags/putty.log"
VT_PREFIX=(ip netns exec "$ns" env PATH="$tools:$PATH")
vt_start "$site" "$vantrel" "$address" || fail "PuTTY: no start"
if vt_wait_for "Select 1=Firmware Mode" 10 >/dev/null 2>&1; then
  vt_keys 1 Enter
  if vt_wait_for "Esc=Quit" 30 >/dev/null 2>&1; then
    vt_type $'\e'"[<0;10;4M"$'\e'"[<0;10;4m"$'\e'"[<0;10;4M"$'\e'"[<0;10;4m"
    for ((n = 0; n < 50; n++)); do
      [[ -s $flags/putty.log ]] && break
      sleep 0.1
    done
    expect_eq "PuTTY without a password: its arguments" "admin@${prefix}1|" "$(cat "$flags/putty.log" 2>/dev/null)"
  else
    fail "PuTTY: no table"
  fi
else
  fail "PuTTY: no mode menu"
fi
vt_stop

expect_eq "the victim file is unchanged" "$victim_was" "$(stat -c '%s %Y %i' "$victim")$(cat "$victim")"
((failures)) && { echo "$failures failure(s)"; exit 1; }
echo "PASS"
