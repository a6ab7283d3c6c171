#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# What the tools do cannot make vantrel grow or hang, with the real binary in
# a real terminal (tmux, 115x45) on four radios in a namespace of the test's
# own, mode 1, stand-in snmpwalk on PATH:
#   .1  a slow radio at the head (its answer takes 4 s);
#   .2  a chatty tool behind it: 2 million numbered lines (15 MB) on its
#       terminal while .1 is asked;
#   .3  a tool that reads its terminal twice before it answers;
#   .4  a tool that leaves a background child that ignores the hang-up
#       (trap '' HUP; exec sleep 600), held until the screen is read.
# With --jobs 4 the peak memory (VmHWM) stays under 16 MB and the progress
# screen is cell for cell the one --jobs 1 shows; the pass reaches the table,
# and the background child is gone once its tool has ended.
#   tools_bounded_test.sh VANTREL [BUILD_DIR]
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../discovery/netns.sh
. "$here/../discovery/netns.sh"
# shellcheck source=lib/tmux.sh
. "$here/lib/tmux.sh"
trap 'vt_stop; netns_cleanup' EXIT
need_root "the bounded tools test"
command -v tmux >/dev/null || skip_test "tmux is not installed"
vantrel=$(realpath "${1:?path to vantrel}")
# An AddressSanitizer build keeps freed memory in quarantine and carries its
# shadow memory: there the quarantine is turned off and the ceiling is 16 MB
# above what the same build holds after a small pass.
sanitized=no
if ldd "$vantrel" 2>/dev/null | grep -q libasan; then
  sanitized=yes
  export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0
fi

failures=0
fail() { printf 'FAIL: %s\n' "$1"; failures=$((failures + 1)); }

prefix=198.51.100.
ns=vtbound$$
need_netns "$ns"
add_hosts "$ns" "$prefix" 1 2 3 4
scratch=$(mktemp -d /tmp/vtbound.XXXXXX)
netns_dirs+=("$scratch")
mkdir -p "$scratch/bin"
cat >"$scratch/bin/snmpwalk" <<STANDIN
#!/bin/bash
case "\$*" in
  *" ${prefix}1 "*) sleep 4 ;;
  *" ${prefix}2 "*) seq 1 "\$(cat '$scratch/lines')" >&2 ;;
  *" ${prefix}3 "*) read -r a </dev/tty; read -r b </dev/tty ;;
  *" ${prefix}4 "*)
    (trap '' HUP; exec sleep 600) &
    echo \$! >>'$scratch/children'
    : >'$scratch/held'
    for ((i = 0; i < 300; i++)); do [[ -e '$scratch/go' ]] && break; sleep 0.1; done ;;
esac
a=\${*: -2:1}
echo "Radio 2.5.\${a##*.} build 7 [XR5]"
STANDIN
chmod 755 "$scratch/bin/snmpwalk"

process_gone() { # PID: bounded wait until it is gone or a zombie
  local n state
  for ((n = 0; n < 50; n++)); do
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [[ -z $state || $state == Z ]] && return 0
    sleep 0.1
  done
  return 1
}

# One pass with --jobs $1 and $2 lines from the chatty tool, named $3: the
# progress screen while .4 is held goes to $scratch/progress$3, the peak
# memory to $scratch/peak$3.
pass_with_jobs() {
  local jobs=$1 work=$scratch/site$3 n pid child
  echo "$2" >"$scratch/lines"
  rm -f "$scratch/held" "$scratch/go"
  : >"$scratch/children"
  mkdir -p "$work/network"
  printf 'public\n' >"$work/vantrel.ini"
  VT_PREFIX=(ip netns exec "$ns" env PATH="$scratch/bin:$PATH")
  vt_start "$work" "$vantrel" --jobs "$jobs" "${prefix}1" || { fail "--jobs $jobs: no start"; return 1; }
  vt_wait_for "Select 1=Firmware Mode" 20 || { fail "--jobs $jobs: no mode menu"; return 1; }
  pid=$(vt_pid)
  vt_keys 1 Enter
  for ((n = 0; n < 600; n++)); do
    [[ -e $scratch/held ]] && break
    sleep 0.1
  done
  [[ -e $scratch/held ]] || fail "--jobs $jobs: the last radio was never asked"
  vt_wait_for "${prefix}3   | Ver = Radio 2.5.3" 30 ||
    fail "--jobs $jobs: the radio whose tool reads its terminal twice never answered"
  sleep 0.3 # the last bytes drawn
  vt_screen_colors | sed -E -e 's/ = [0-9.e+-]+ ms/ = RTT ms/' \
    -e 's/Alive hosts, in [ 0-9.]* seconds/Alive hosts, in SECONDS seconds/' >"$scratch/progress$3"
  : >"$scratch/go"
  vt_wait_for "Esc=Quit" 30 || fail "--jobs $jobs: no table after the pass"
  sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" >"$scratch/peak$3"
  sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" >"$scratch/rss$3"
  while read -r child; do
    process_gone "$child" || fail "--jobs $jobs: the tool's background child $child outlived the tool"
  done <"$scratch/children"
  vt_stop
}

# The same screen both ways (100000 lines, which --jobs 1 draws in a few
# seconds); then the memory with 2 million (15 MB), which a record that kept
# everything would hold.
pass_with_jobs 1 100000 one
pass_with_jobs 4 100000 four
pass_with_jobs 4 2000000 big
peak=$(cat "$scratch/peakbig")
echo "peak memory (VmHWM) with 15 MB of tool output: --jobs 4 $peak kB (0.6 MB: --jobs 1" \
  "$(cat "$scratch/peakone") kB, --jobs 4 $(cat "$scratch/peakfour") kB);" \
  "at the table after the pass (VmRSS): $(cat "$scratch/rssbig") kB"
ceiling=16384
[[ $sanitized == yes ]] && ceiling=$(($(cat "$scratch/peakfour") + 16384))
((peak > 0 && peak < ceiling)) || fail "--jobs 4: peak memory ${peak} kB, not under ${ceiling} kB"
if ! cmp -s "$scratch/progressone" "$scratch/progressfour"; then
  fail "--jobs 4 shows another progress screen than --jobs 1"
  diff "$scratch/progressone" "$scratch/progressfour" | head -20
fi
grep -q "^100000" "$scratch/progressfour" || fail "the chatty tool's last line is not on the screen"
grep -q "^2000000" "$scratch/progressbig" || fail "the chatty tool's last line is not on the screen (15 MB)"

((failures)) && { echo "$failures failure(s)"; exit 1; }
echo "PASS"
